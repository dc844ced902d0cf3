// String escaping and the compact and pretty layouts, shown on generic values.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "selvarind/json/number_text.hpp"
#include "selvarind/json/writer.hpp"

namespace selvarind::json {
namespace {

std::string quoted(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

TEST(WriterStrings, EscapesOnlyQuotesBackslashesAndControlBytes) {
    EXPECT_EQ(quoted("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(quoted("\b\t\n\f\r"), R"("\b\t\n\f\r")");
    EXPECT_EQ(quoted(std::string_view("\x00\x01\x0b\x1f", 4)), R"("\u0000\u0001\u000b\u001f")");
    // Solidus, DEL, U+2028 and other non-ASCII text stay raw.
    EXPECT_EQ(quoted("/\x7f\xE2\x80\xA8\xC3\xA9"), "\"/\x7f\xE2\x80\xA8\xC3\xA9\"");
    EXPECT_EQ(quoted(""), "\"\"");
}

Value sample() {
    Object inner{{"list", Array{Value(1), Value(-2), Value(true), Value(nullptr)}}, {"empty", Object{}}};
    return Value(Object{{"b", Value("x")}, {"a", Value(std::move(inner))}, {"none", Array{}}});
}

TEST(WriterLayout, CompactHasNoWhiteSpaceAndKeysInByteOrder) {
    EXPECT_EQ(write_compact(sample()), R"({"a":{"empty":{},"list":[1,-2,true,null]},"b":"x","none":[]})");
    EXPECT_EQ(write_compact(Value(Object{{"\xC3\xA9", Value(1)}, {"Z", Value(2)}, {"a", Value(3)}})),
              "{\"Z\":2,\"a\":3,\"\xC3\xA9\":1}");
}

TEST(WriterLayout, PrettyIndentsByTwoSpacesWithoutFinalNewline) {
    EXPECT_EQ(write_pretty(sample()),
              "{\n"
              "  \"a\": {\n"
              "    \"empty\": {},\n"
              "    \"list\": [\n"
              "      1,\n"
              "      -2,\n"
              "      true,\n"
              "      null\n"
              "    ]\n"
              "  },\n"
              "  \"b\": \"x\",\n"
              "  \"none\": []\n"
              "}");
    EXPECT_EQ(write_pretty(Value(Array{})), "[]");
    EXPECT_EQ(write_pretty(Value(7)), "7");
}

TEST(WriterLayout, ByteArraysInBothStyles) {
    const std::uint8_t bytes[] = {0, 9, 10, 99, 100, 255};
    Writer compact;
    compact.byte_array(bytes, 6);
    EXPECT_EQ(compact.take(), "[0,9,10,99,100,255]");
    Writer empty;
    empty.byte_array(bytes, 0);
    EXPECT_EQ(empty.take(), "[]");
    Writer pretty(Writer::Style::pretty);
    pretty.begin_object();
    pretty.key("k");
    pretty.byte_array(bytes, 2);
    pretty.key("e");
    pretty.byte_array(bytes, 0);
    pretty.end_object();
    EXPECT_EQ(pretty.take(), "{\n  \"k\": [\n    0,\n    9\n  ],\n  \"e\": []\n}");
}

TEST(NumberText, ShortestDigitsWithExponentsOutsideTheUsualRange) {
    const std::pair<double, std::string> cases[] = {
        {1.0, "1.0"},   {1.5, "1.5"},   {0.0001, "0.0001"}, {0.00001, "0.00001"}, {0.000001, "1e-6"}, {1e15, "1000000000000000.0"},
        {1e16, "1e16"}, {1.25e-7, "1.25e-7"}, {-2.5e20, "-2.5e20"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {123456.789, "123456.789"},
        {1e21, "1e21"}, {5e-324, "5e-324"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(float_json_text(value), text) << value;
    EXPECT_EQ(write_compact(Value(std::numeric_limits<double>::infinity())), "null");
}

}  // namespace
}  // namespace selvarind::json
