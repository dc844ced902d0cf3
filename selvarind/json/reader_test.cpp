// Syntax errors, number and string rules and positions, read through a small
// record whose fields are all defaulted, so that only the text is at fault.
#include <gtest/gtest.h>

#include <string>

#include "selvarind/json/record.hpp"

namespace selvarind::json {
namespace {

// A u16 field and a string field give integer range checks and string decoding a target, while
// every other key, such as "x", is undeclared and takes the skipping path.
struct Doc {
    std::uint16_t n = 0;
    std::string s;
    bool operator==(const Doc&) const = default;
};

// Both fields are defaulted, so "{}" reads successfully and no case can fail for a missing field.
constexpr auto json_record(type_tag<Doc>) {
    return record("Doc", Absent::omitted, defaulted("n", &Doc::n), defaulted("s", &Doc::s));
}

// Folds success into the string "ok", so that a case table compares both successful reads and
// error texts.
std::string read_error(std::string_view text) {
    auto doc = read_document<Doc>(text);
    if (doc) return "ok";
    return doc.error().to_string();
}

struct Case {
    std::string text;
    std::string error;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << "document: " << c.text;
}

// A byte-order mark is not skipped: it is rejected at column 1. At EOF the column is the number of
// bytes consumed, e.g. 0 for "" and 3 for "   "; otherwise it is the position of the offending
// byte.
TEST(ReaderSyntax, DocumentLevel) {
    check({
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {" \t\r\n{} \t\r\n", "ok"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"n\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"n\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"n\":1,}", "trailing comma at line 1 column 8"},
        {"{\"n\":1 \"s\":\"\"}", "expected `,` or `}` at line 1 column 8"},
        {"{\"n\" 1}", "expected `:` at line 1 column 6"},
        {"{\"n\"", "EOF while parsing an object at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"n\":1,2:3}", "key must be a string at line 1 column 8"},
        {"{\"n\":", "EOF while parsing a value at line 1 column 5"},
    });
}

TEST(ReaderSyntax, PositionsCountLinesByLineFeedOnly) {
    check({
        {"{\n  \"n\": 1.5\n}", "invalid type: floating point `1.5`, expected u16 at line 2 column 10"},
        {"{\r\"n\":true}", "invalid type: boolean `true`, expected u16 at line 1 column 10"},
        {"{\"n\":1}\n\nx", "trailing characters at line 3 column 1"},
        {"{\"n\":1,\n}", "trailing comma at line 2 column 1"},
    });
}

// A broken literal followed by another byte fails as "expected ident" at that byte; cut short by
// EOF it fails as "EOF while parsing a value". A repeated undeclared key is accepted, because
// skipped keys are not checked for duplicates.
TEST(ReaderSyntax, Literals) {
    check({
        {"{\"n\":nul}", "expected ident at line 1 column 9"},
        {"{\"n\":nul", "EOF while parsing a value at line 1 column 8"},
        {"{\"x\":tru}", "expected ident at line 1 column 9"},
        {"{\"x\":fals", "EOF while parsing a value at line 1 column 9"},
        {"{\"x\":nulL}", "expected ident at line 1 column 9"},
        {"{\"x\":x}", "expected value at line 1 column 6"},
        {"{\"x\":null,\"x\":true,\"x\":false}", "ok"},
    });
}

// Read and skipped numbers diverge: a read "1." cut short by EOF reports EOF, a skipped one
// reports an invalid number, and only read numbers are converted, so only they can be out of
// range. Out-of-range errors point at the last digit, e.g. column 10 for 1e400.
TEST(ReaderNumbers, SyntaxErrors) {
    check({
        {"{\"n\":01}", "invalid number at line 1 column 7"},
        {"{\"x\":01}", "invalid number at line 1 column 7"},
        {"{\"n\":-}", "invalid number at line 1 column 7"},
        {"{\"n\":-", "EOF while parsing a value at line 1 column 6"},
        {"{\"n\":1.}", "invalid number at line 1 column 8"},
        {"{\"n\":1.", "EOF while parsing a value at line 1 column 7"},
        {"{\"n\":1e}", "invalid number at line 1 column 8"},
        {"{\"n\":1e+", "EOF while parsing a value at line 1 column 8"},
        {"{\"n\":1e400}", "number out of range at line 1 column 10"},
        {"{\"n\":-1e400}", "number out of range at line 1 column 11"},
        {"{\"n\":1e99999999999}", "number out of range at line 1 column 17"},
        // Skipped numbers are only checked for their shape.
        {"{\"x\":1e400}", "ok"},
        {"{\"x\":-0.5e-3}", "ok"},
        {"{\"x\":1.}", "invalid number at line 1 column 8"},
        {"{\"x\":1.", "invalid number at line 1 column 7"},
        {"{\"x\":1e", "invalid number at line 1 column 7"},
        {"{\"x\":-x}", "invalid number at line 1 column 7"},
    });
}

// Integers up to 18446744073709551615 keep integer form and fail as "invalid value", while one
// past that, or below -9223372036854775808, becomes a double and fails as "invalid type". -0 and
// any fraction or exponent also make a double, and 0.1e-999 underflows to 0.0 instead of failing
// for range.
TEST(ReaderNumbers, IntegerRangesAndFloats) {
    check({
        {"{\"n\":0}", "ok"},
        {"{\"n\":65535}", "ok"},
        {"{\"n\":65536}", "invalid value: integer `65536`, expected u16 at line 1 column 10"},
        {"{\"n\":-1}", "invalid value: integer `-1`, expected u16 at line 1 column 7"},
        {"{\"n\":-9223372036854775808}", "invalid value: integer `-9223372036854775808`, expected u16 at line 1 column 25"},
        {"{\"n\":18446744073709551615}", "invalid value: integer `18446744073709551615`, expected u16 at line 1 column 25"},
        {"{\"n\":18446744073709551616}",
         "invalid type: floating point `1.8446744073709552e19`, expected u16 at line 1 column 25"},
        {"{\"n\":-9223372036854775809}",
         "invalid type: floating point `-9.223372036854776e18`, expected u16 at line 1 column 25"},
        {"{\"n\":-0}", "invalid type: floating point `-0.0`, expected u16 at line 1 column 7"},
        {"{\"n\":1.0}", "invalid type: floating point `1.0`, expected u16 at line 1 column 8"},
        {"{\"n\":1.5}", "invalid type: floating point `1.5`, expected u16 at line 1 column 8"},
        {"{\"n\":1E3}", "invalid type: floating point `1000.0`, expected u16 at line 1 column 8"},
        {"{\"n\":1e21}", "invalid type: floating point `1e21`, expected u16 at line 1 column 9"},
        {"{\"n\":1e-7}", "invalid type: floating point `1e-7`, expected u16 at line 1 column 9"},
        {"{\"n\":0.1e-999}", "invalid type: floating point `0.0`, expected u16 at line 1 column 13"},
        // Correctly rounded: the shortest text names the double the input denotes.
        {"{\"n\":5.5555e33}", "invalid type: floating point `5.5555e33`, expected u16 at line 1 column 14"},
        {"{\"n\":5.6655555551555315e20}",
         "invalid type: floating point `5.6655555551555315e20`, expected u16 at line 1 column 26"},
        {"{\"n\":2.4703282292062328e-324}", "invalid type: floating point `5e-324`, expected u16 at line 1 column 28"},
        {"{\"n\":-2.4703282292062327e-324}", "invalid type: floating point `-0.0`, expected u16 at line 1 column 29"},
    });
}

TEST(ReaderNumbers, LargeFloatsUseExponentNotation) {
    const std::string big = "{\"n\":1e300}";
    const std::string expected = "invalid type: floating point `1e300`, expected u16 at line 1 column 10";
    EXPECT_EQ(read_error(big), expected);
}

TEST(ReaderValues, WrongKindsAreConsumedExceptContainers) {
    check({
        {"{\"n\":true}", "invalid type: boolean `true`, expected u16 at line 1 column 9"},
        {"{\"n\":false}", "invalid type: boolean `false`, expected u16 at line 1 column 10"},
        {"{\"n\":null}", "invalid type: null, expected u16 at line 1 column 9"},
        {"{\"n\":\"1\"}", "invalid type: string \"1\", expected u16 at line 1 column 8"},
        {"{\"n\":\"a\\\"\\n\\u0001\"}", "invalid type: string \"a\\\"\\n\\u{1}\", expected u16 at line 1 column 18"},
        {"{\"n\":[1]}", "invalid type: sequence, expected u16 at line 1 column 5"},
        {"{\"n\":{}}", "invalid type: map, expected u16 at line 1 column 5"},
        {"{\"s\":1}", "invalid type: integer `1`, expected a string at line 1 column 6"},
        {"{\"s\":-2}", "invalid type: integer `-2`, expected a string at line 1 column 7"},
        {"{\"s\":}", "expected value at line 1 column 6"},
    });
}

TEST(ReaderStrings, EscapesAndErrors) {
    check({
        {"{\"s\":\"a", "EOF while parsing a string at line 1 column 7"},
        {"{\"s\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
        {"{\"s\":\"a\\n\x1f\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
        {"{\"x\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
        {"{\"s\":\"\\x\"}", "invalid escape at line 1 column 8"},
        {"{\"x\":\"\\x\"}", "invalid escape at line 1 column 8"},
        {"{\"s\":\"\\", "EOF while parsing a string at line 1 column 7"},
        {"{\"s\":\"\\u12\"}", "invalid escape at line 1 column 12"},
        {"{\"s\":\"\\u12", "EOF while parsing a string at line 1 column 10"},
        {"{\"s\":\"\\uDC00\"}", "lone leading surrogate in hex escape at line 1 column 12"},
        {"{\"s\":\"\\uD800\"}", "unexpected end of hex escape at line 1 column 13"},
        {"{\"s\":\"\\uD800\\n\"}", "unexpected end of hex escape at line 1 column 14"},
        {"{\"s\":\"\\uD800", "EOF while parsing a string at line 1 column 12"},
        {"{\"s\":\"\\uD800\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 18"},
        // Skipped strings check escapes but not surrogates or UTF-8.
        {"{\"x\":\"\\uDC00\\uD800\xFF\"}", "ok"},
        {"{\"s\":\"ab\xFF\"}", "invalid unicode code point at line 1 column 9"},
        {"{\"s\":\"\xC0\x80\"}", "invalid unicode code point at line 1 column 7"},
        {"{\"s\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 7"},
        {"{\"s\":\"\\n\xE2\x82\"}", "invalid unicode code point at line 1 column 9"},
        {"{\"\xFF\":1}", "invalid unicode code point at line 1 column 3"},
    });
}

// Strings are scanned eight bytes at a time: put each kind of byte that ends
// or breaks a plain run at every position of a word, in read and in skipped
// strings.
TEST(ReaderStrings, SpecialBytesAtEveryPositionOfLongStrings) {
    for (std::size_t k = 0; k < 20; ++k) {
        SCOPED_TRACE("bytes before: " + std::to_string(k));
        // The tail varies between 9 and 12 bytes so that the closing quote falls at different
        // offsets; 0x7f counts as a plain byte because only 0x00-0x1F are control characters.
        const std::string before(k, 'a'), after(9 + k % 4, '\x7f');
        const auto doc = [&](std::string_view key, std::string_view middle) {
            return "{\"" + std::string(key) + "\":\"" + before + std::string(middle) + after + "\"}";
        };
        // Each pair is the raw text placed in the middle and its decoded form: nothing, an escape,
        // a two-byte UTF-8 character and an escaped quote.
        for (const auto& [middle, text] : std::vector<std::pair<std::string, std::string>>{
                 {"", ""}, {"\\n", "\n"}, {"\xC3\xA9", "\xC3\xA9"}, {"\\\"", "\""}}) {
            auto read = read_document<Doc>(doc("s", middle));
            ASSERT_TRUE(read) << read.error().to_string();
            EXPECT_EQ(read->s, before + text + after);
        }
        // `{"s":"` is six bytes, so the special byte sits at column 7 + k.
        const std::string column = " at line 1 column " + std::to_string(7 + k);
        EXPECT_EQ(read_error(doc("s", "\x1f")),
                  "control character (\\u0000-\\u001F) found while parsing a string" + column);
        // A skipped string points at the control character itself.
        EXPECT_EQ(read_error(doc("x", "\x1f")),
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                      std::to_string(6 + k));
        EXPECT_EQ(read_error(doc("s", "\xFF")), "invalid unicode code point" + column);
        EXPECT_EQ(read_error(doc("s", "\xE2\x82")), "invalid unicode code point" + column);
        // Last before the closing quote, in the word that holds it.
        EXPECT_EQ(read_error("{\"s\":\"" + before + "\xFF\"}"), "invalid unicode code point" + column);
        EXPECT_EQ(read_error(doc("x", "\xFF")), "ok");
        // An invalid escape is reported at the byte after the backslash, one column past the
        // backslash itself.
        EXPECT_EQ(read_error(doc("s", "\\q")), "invalid escape at line 1 column " + std::to_string(8 + k));
    }
}

TEST(ReaderStrings, DecodedText) {
    auto doc = read_document<Doc>(R"({"s":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00 \u2028"})");
    ASSERT_TRUE(doc) << doc.error().to_string();
    EXPECT_EQ(doc->s, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80 \xE2\x80\xA8");
    // Keys are compared after unescaping.
    auto escaped_key = read_document<Doc>(R"({"\u006e":7})");
    ASSERT_TRUE(escaped_key);
    EXPECT_EQ(escaped_key->n, 7);
}

TEST(ReaderNesting, RecursionLimitOnGenericValues) {
    // 127 nested arrays read, while the 128th opening bracket, at column 128, exceeds the limit.
    EXPECT_TRUE(read_document<Value>(std::string(127, '[') + std::string(127, ']')));
    auto deep = read_document<Value>(std::string(128, '[') + std::string(128, ']'));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded at line 1 column 128");
}

TEST(ReaderNesting, DeepValuesUnderUndeclaredKeysAreSkippedIteratively) {
    // A million levels is far past the limit of 127, so these cases pass only because the value
    // under the undeclared key "x" is skipped without that limit applying, and reading then
    // resumes at "n".
    const std::size_t depth = 1'000'000;
    std::string text = "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"n\":3}";
    auto doc = read_document<Doc>(text);
    ASSERT_TRUE(doc) << doc.error().to_string();
    EXPECT_EQ(doc->n, 3);

    std::string objects = "{\"x\":";
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}') + "}";
    EXPECT_TRUE(read_document<Doc>(objects));

    std::string open = "{\"x\":" + std::string(depth, '[');
    // An unclosed skipped list reports EOF at the end of the text, so its column equals the text's
    // length.
    EXPECT_EQ(read_error(open), "EOF while parsing a list at line 1 column " + std::to_string(open.size()));
    std::string unclosed = "{\"x\":" + std::string(depth, '[') + "1";
    EXPECT_EQ(read_error(unclosed), "EOF while parsing a list at line 1 column " + std::to_string(unclosed.size()));
}

// In a skipped object a trailing comma reads as "key must be a string", whereas a declared record
// reports "trailing comma".
TEST(ReaderNesting, SkippedContainersReportTheirOwnErrors) {
    check({
        {"{\"x\":[1,]}", "expected value at line 1 column 9"},
        {"{\"x\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
        {"{\"x\":{\"a\":1,}}", "key must be a string at line 1 column 13"},
        {"{\"x\":{\"a\" 1}}", "expected `:` at line 1 column 11"},
        {"{\"x\":{\"a\":1 \"b\":2}}", "expected `,` or `}` at line 1 column 13"},
        {"{\"x\":{\"a\":[}]}}", "expected value at line 1 column 12"},
        {"{\"x\":[{}, [], {\"a\":[null, true, \"s\", -1.5e3]}]}", "ok"},
    });
}

TEST(ReaderGenericValue, ReadsEveryKind) {
    // Covers each kind of value: -3 is kept as a negative integer, 1.5 as a float, and the
    // repeated key "k" keeps its last value, 2.
    auto value = read_document<Value>(R"({"b":[true,false,null],"n":[0,-3,1.5],"s":"t","o":{"k":1,"k":2}})");
    ASSERT_TRUE(value) << value.error().to_string();
    const Object& o = value->as_object();
    EXPECT_EQ(o.at("n").as_array()[1].as_neg_int(), -3);
    EXPECT_EQ(o.at("n").as_array()[2].as_float(), 1.5);
    EXPECT_EQ(o.at("o").as_object().at("k").as_uint(), 2u);
    EXPECT_TRUE(o.at("b").as_array()[2].is_null());
}

// A double written by the writer reads back as the same double, which needs
// the reader to round correctly, long integers and long fractions included.
TEST(ReaderGenericValue, FloatsRoundTripThroughTheWriter) {
    // 75 digits is too long for any integer type, so the text reads as a double; together with the
    // long fraction, this exercises rounding of long mantissas.
    const std::string long_integer = std::string(73, '8') + "40";
    for (const std::string& text : {long_integer, std::string("5.5555e33"), std::string("5.6655555551555315e20"),
                                    std::string("0.") + std::string(30, '3') + "e-300"}) {
        auto first = read_document<Value>(text);
        ASSERT_TRUE(first && first->is_float()) << text;
        auto again = read_document<Value>(write_compact(*first));
        ASSERT_TRUE(again) << text;
        EXPECT_EQ(again->as_float(), first->as_float()) << text << " written as " << write_compact(*first);
    }
}

}  // namespace
}  // namespace selvarind::json
