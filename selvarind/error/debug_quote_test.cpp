/*
 * Checks debug_quote against a table of inputs and expected quoted outputs, covering named
 * escapes, invisible and unassigned characters, printable non-ASCII and ill-formed UTF-8. A loop
 * test checks escape_controls, which changes only control characters.
 */
#include "selvarind/error/debug_quote.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using selvarind::error::debug_quote;

struct QuoteCase {
    std::string input;
    std::string expected;
};

// A parameter is printed by its expected output, so gtest names a failing case by that output.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.expected; }

class DebugQuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(DebugQuoteTest, EscapesQuotesControlsAndInvisibleCharacters) {
    EXPECT_EQ(debug_quote(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugQuoteTest,
    ::testing::Values(
        QuoteCase{"", "\"\""},
        QuoteCase{"plain text 123", "\"plain text 123\""},
        QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
        QuoteCase{"a\\b", "\"a\\\\b\""},
        QuoteCase{"a\tb\rc\nd", "\"a\\tb\\rc\\nd\""},
        QuoteCase{std::string("a\0b", 3), "\"a\\0b\""},
        QuoteCase{"'single'", "\"'single'\""},
        QuoteCase{"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        QuoteCase{"e\u0301", "\"e\\u{301}\""},             // combining acute accent
        QuoteCase{"a\u200bb", "\"a\\u{200b}b\""},           // zero width space (Cf)
        QuoteCase{"\u00e9t\u00e9", "\"\u00e9t\u00e9\""},    // printable non-ASCII stays raw
        QuoteCase{"a\u00a0b", "\"a\\u{a0}b\""},             // no-break space (Zs)
        QuoteCase{"\u2028\u2029", "\"\\u{2028}\\u{2029}\""},  // Zl, Zp
        QuoteCase{"\u200d", "\"\\u{200d}\""},               // ZWJ: Cf
        QuoteCase{"\u200c", "\"\\u{200c}\""},               // ZWNJ: Other_Grapheme_Extend
        QuoteCase{"\u2026\u4e2d\U0001F600", "\"\u2026\u4e2d\U0001F600\""},
        QuoteCase{"\ue000", "\"\\u{e000}\""},               // private use
        QuoteCase{"\U000E0041", "\"\\u{e0041}\""},          // tag character
        QuoteCase{"\U0010FFFF", "\"\\u{10ffff}\""},         // unassigned
        QuoteCase{"x\xffy", "\"x\\u{fffd}y\""},             // malformed byte
        QuoteCase{"\xe2\x80", "\"\\u{fffd}\\u{fffd}\""},    // truncated sequence
        QuoteCase{"\xc0\xaf", "\"\\u{fffd}\\u{fffd}\""}));  // overlong encoding

}  // namespace

namespace {

using selvarind::error::escape_controls;

TEST(EscapeControls, WritesControlsButTabAsEscapesAndKeepsEverythingElse) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"plain \"text\" \\ 'quoted' \u2014 \u00e9\u4e2d\U0001F600", "plain \"text\" \\ 'quoted' \u2014 \u00e9\u4e2d\U0001F600"},
        {"a\tb", "a\tb"},
        {"a\nb\rc", "a\\u{a}b\\u{d}c"},
        {std::string("\0\x01\x08\x0b\x1b\x1f", 6), "\\u{0}\\u{1}\\u{8}\\u{b}\\u{1b}\\u{1f}"},
        {"\x7f\u0080\u009b\u009f\u00a0", "\\u{7f}\\u{80}\\u{9b}\\u{9f}\u00a0"},
        {"\r\x1b]0;owned\x07\x1b[2Kimported", "\\u{d}\\u{1b}]0;owned\\u{7}\\u{1b}[2Kimported"},
        {"e\u0301 \u200b", "e\u0301 \u200b"},  // only controls change
        {"x\xffy\xe2\x80", "x\uFFFDy\uFFFD"},  // ill-formed parts as utf8_lossy shows them
        {"\xc2\x9b", "\\u{9b}"},
    };
    // The expected string is streamed as the failure note, which names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(escape_controls(c.input), c.expected) << c.expected;
}

}  // namespace
