#include "selvarind/json/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace selvarind::json {

void advise_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    constexpr std::size_t kMapped = std::size_t{32} << 20;  // the allocator's largest heap threshold
    if (size < kMapped) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + size) & ~(kHuge - 1);
    // Only advice: where it is refused, small pages serve as before.
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace selvarind::json
