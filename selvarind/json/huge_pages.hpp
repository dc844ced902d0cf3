#pragma once
// Advice for buffers of many megabytes: the system may back them with huge
// pages, which spares the tens of thousands of page faults that filling
// such a buffer a small page at a time costs.
#include <cstddef>

namespace selvarind::json {

// Advises the whole huge pages within [data, data + size) for a buffer of
// 32 MiB or more, which the allocator maps apart from its heap: advice on
// the heap would outlive the buffer and give later small allocations huge
// pages too. Smaller buffers and systems without the advice are left as
// they are.
void advise_huge_pages(const void* data, std::size_t size);

}  // namespace selvarind::json
