#pragma once
// UTF-8 as the program reads it: well-formed means no overlong forms, no
// surrogates and nothing above U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace selvarind::bytes {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character decoded at a position of a byte string.
struct Utf8Char {
    char32_t code_point;  // kReplacementCharacter when !valid
    std::size_t length;   // bytes taken, at least 1; when !valid, the longest
                          // start of a sequence there (the bytes that one
                          // replacement character stands for)
    bool valid;
};

// Decodes the character starting at text[pos]; pos < text.size().
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

// Decodes the character that ends at text[end - 1]; valid only when a
// well-formed sequence ends exactly there. 0 < end <= text.size().
Utf8Char decode_utf8_before(std::string_view text, std::size_t end);

// The length of the longest well-formed prefix of text; text.size() when all
// of it is. Skips ASCII eight bytes at a time.
std::size_t utf8_valid_prefix(std::string_view text);

inline bool is_utf8(std::string_view text) { return utf8_valid_prefix(text) == text.size(); }

// The text with each ill-formed part replaced by U+FFFD: one replacement for
// each longest start of a sequence, and one for each byte that starts none.
std::string utf8_lossy(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace selvarind::bytes
