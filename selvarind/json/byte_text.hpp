#pragma once
// Byte strings as JSON text, "[12,0,255]": decoding runs of elements and
// writing elements, which a store's ciphertext holds by the million.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace selvarind::json::detail {

struct PlainRun {
    std::size_t taken = 0;  // elements decoded
    std::size_t end = 0;    // index of the byte after the last of them
};

// Decodes a run of plain elements starting at the digit at doc[start]: one
// to three digits making at most 255, each but the last followed directly by
// a comma. Takes at most `max` (at least 1) into `out`. An element of any
// other form ("256", "1.5", "01", "7 ") is left to the general reader, and so
// are the last 68 bytes of the document.
// Byte strings are decoded and written with the widest vector instructions
// the processor has, or with the portable ones (for comparing the two).
enum class Vectors { widest, portable };

PlainRun decode_plain_run(std::string_view doc, std::size_t start, std::uint8_t* out, std::size_t max,
                          Vectors vectors = Vectors::widest);

// Room that write_elements may use past the text it writes.
inline constexpr std::size_t kElementSlack = 3;

// Writes each byte's decimal text followed by a comma ("7,42,255,") at p and
// returns the end of that text.
char* write_elements(char* p, const std::uint8_t* data, std::size_t size, Vectors vectors = Vectors::widest);

}  // namespace selvarind::json::detail
