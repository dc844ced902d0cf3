/*
 * Checks the UTF-8 helpers against tables of byte strings: decode_utf8 on whole, overlong,
 * surrogate, too-large and cut-off sequences, decode_utf8_before at several ends,
 * utf8_valid_prefix together with is_utf8, and how many replacements utf8_lossy emits. Each table
 * row runs in a loop under SCOPED_TRACE, so a failure names its input.
 */
#include "selvarind/bytes/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace selvarind::bytes {
namespace {

// One row: the input, and what decode_utf8 at position 0 must return for it.
struct DecodeCase {
    std::string text;
    char32_t code_point;  // kReplacementCharacter when ill-formed
    std::size_t length;
    bool valid;
};

// Valid rows sit at the edges of each sequence length. Invalid rows expect length 1 when the
// second byte is already outside what the lead allows (E0 needs A0..BF, ED needs 80..9F, F4 needs
// 80..8F). They expect 2 or 3 when that many bytes are a correct start that is cut short.
TEST(DecodeUtf8, TakesWholeSequencesOrTheLongestStartOfOne) {
    const DecodeCase cases[] = {
        {"A", U'A', 1, true},
        {"\x7F", 0x7F, 1, true},
        {"\xC2\x80", 0x80, 2, true},
        {"\xDF\xBF", 0x7FF, 2, true},
        {"\xE0\xA0\x80", 0x800, 3, true},
        {"\xED\x9F\xBF", 0xD7FF, 3, true},
        {"\xEF\xBF\xBD", 0xFFFD, 3, true},  // a real replacement character
        {"\xF0\x90\x80\x80", 0x10000, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\x80", kReplacementCharacter, 1, false},          // lone continuation
        {"\xC0\xAF", kReplacementCharacter, 1, false},      // overlong lead
        {"\xE0\x9F\xBF", kReplacementCharacter, 1, false},  // overlong
        {"\xED\xA0\x80", kReplacementCharacter, 1, false},  // surrogate
        {"\xF4\x90\x80\x80", kReplacementCharacter, 1, false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", kReplacementCharacter, 1, false},
        {"\xE2\x82" "x", kReplacementCharacter, 2, false},      // cut short
        {"\xF0\x9F\x98", kReplacementCharacter, 3, false},      // cut off at the end
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const Utf8Char decoded = decode_utf8(c.text, 0);
        EXPECT_EQ(decoded.code_point, c.code_point);
        EXPECT_EQ(decoded.length, c.length);
        EXPECT_EQ(decoded.valid, c.valid);
        // Valid rows are also encoded back with append_utf8, so encoder and decoder must agree at
        // every edge.
        if (c.valid) {
            std::string encoded;
            append_utf8(encoded, c.code_point);
            EXPECT_EQ(encoded, c.text);
        }
    }
}

// The text is 'a' (ends at 1), U+00E9 (ends at 3) and U+2028 (ends at 6). End 5 falls after only
// two of U+2028's three bytes, and continuation bytes alone have no lead byte to end.
TEST(DecodeUtf8, BeforeAnEndFindsOnlyASequenceEndingExactlyThere) {
    const std::string text = "a\xC3\xA9\xE2\x80\xA8";
    EXPECT_EQ(decode_utf8_before(text, text.size()).code_point, 0x2028u);
    EXPECT_EQ(decode_utf8_before(text, 3).code_point, 0xE9u);
    EXPECT_EQ(decode_utf8_before(text, 1).code_point, U'a');
    EXPECT_FALSE(decode_utf8_before(text, 5).valid);  // inside U+2028
    EXPECT_FALSE(decode_utf8_before("\x80\x80\x80\x80", 4).valid);
}

// The 20-byte ASCII runs pass two eight-byte steps plus four single bytes. The prefix stops before
// a cut-off four-byte sequence, giving 20 rather than 23, and 20 + 2 + 20 = 42 for the fully valid
// mix.
TEST(Utf8ValidPrefix, StopsAtTheFirstIllFormedByte) {
    const std::string ascii(20, 'x');
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {ascii, 20},
        {ascii + "\xC3\xA9" + ascii, 42},
        {ascii + "\xFF" + ascii, 20},          // found past the eight-byte steps
        {"\xC3\xA9\xED\xA0\x80", 2},
        {ascii + "\xF0\x9F\x98\x80", 24},
        {ascii + "\xF0\x9F\x98", 20},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(utf8_valid_prefix(text), valid);
        EXPECT_EQ(is_utf8(text), valid == text.size());
    }
}

// r is U+FFFD in UTF-8. F0 80 80 gives three replacements because F0 needs 90..BF next, so 80
// starts nothing. F0 9F 98 is one correct start cut off, so it gives one.
TEST(Utf8Lossy, OneReplacementForEachIllFormedPart) {
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE2\x82" "x", r + "x"},
        {"\xF0\x80\x80", r + r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xC0\xAF", r + r},
        {"\xF0\x9F\x98", r},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(utf8_lossy(text), shown);
    }
}

}  // namespace
}  // namespace selvarind::bytes
