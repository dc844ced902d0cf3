/*
 * Tests four things about the two parsers: the byte order and case handling of parse_hex32, which
 * white space it trims, everything it rejects, and that parse_verifying_key accepts small-order
 * points. The last test shows that the hex check comes before the curve check, so bad hex never
 * gets a curve error.
 */
#include "apps/brivanholtctl/keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivanholtctl {
namespace {

const std::string kZeros(64, '0');
// kMixed switches case in the middle of bytes and of runs, so every position is checked in both
// cases.
const std::string kMixed = "0123456789abcdefABCDEF0123456789aBcDeF0123456789abcdef0123456789";
const std::string kNotAPoint = "02" + std::string(62, '0');
const std::string kSmallOrder = "01" + std::string(62, '0');
// RFC 8032 test 1 public key.
const std::string kRfcKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Pairs are read left to right. In kMixed, the pairs run 01, 23, 45, 67, 89, ab, cd, ef, so byte 7
// is 0xef. Then come AB at byte 8 and EF at byte 10, and the last two characters, 89, give byte
// 31.
TEST(ParseHex32, DecodesPairsFromTheLeftInEitherCase) {
    auto bytes = parse_hex32(kMixed);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ((*bytes)[0], 0x01);
    EXPECT_EQ((*bytes)[7], 0xef);
    EXPECT_EQ((*bytes)[8], 0xAB);
    EXPECT_EQ((*bytes)[10], 0xEF);
    EXPECT_EQ((*bytes)[31], 0x89);

    std::string upper = kRfcKey;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(parse_hex32(upper), parse_hex32(kRfcKey));
    EXPECT_TRUE(parse_hex32(kZeros).has_value());
    EXPECT_TRUE(parse_hex32(kNotAPoint).has_value());
}

// Each space string wraps the key on both sides. Several are multi-byte in UTF-8 (U+3000 takes
// three bytes), and the last one is a mixed run.
TEST(ParseHex32, TrimsUnicodeWhiteSpaceAtBothEnds) {
    const char* spaces[] = {" ",       "\t",       "\n",       "\r",       "\v",       "\f",
                            "\u0085",  "\u00A0",   "\u1680",   "\u2000",   "\u200A",   "\u2028",
                            "\u2029",  "\u202F",   "\u205F",   "\u3000",   " \t\r\n\u3000 "};
    auto expected = parse_hex32(kRfcKey);
    for (const char* space : spaces) {
        EXPECT_EQ(parse_hex32(space + kRfcKey + space), expected) << testing::PrintToString(space);
    }
}

// The cases are: empty and all-space input, which trim to nothing; a 0x prefix; 63 and 65 digits;
// a space inside the key, since trimming only touches the ends; a non-hex letter; a full-width
// digit; two characters outside White_Space; and malformed bytes.
TEST(ParseHex32, RejectsEverythingElse) {
    const std::string cases[] = {
        "",
        "   ",
        "0x" + kZeros,
        kZeros.substr(1),
        kZeros + "0",
        kZeros.substr(0, 32) + " " + kZeros.substr(32),
        kZeros.substr(1) + "g",
        // A full-width digit, 64 characters in all.
        kZeros.substr(1) + "\uFF10",
        // U+200B is no White_Space character; U+180E no longer is either.
        "\u200B" + kZeros,
        kZeros + "\u180E",
        // A lone continuation byte or an overlong space is no white space.
        "\x80" + kZeros,
        "\xC0\xA0" + kZeros,
    };
    for (const auto& text : cases) {
        auto result = parse_hex32(text);
        ASSERT_FALSE(result.has_value()) << testing::PrintToString(text);
        EXPECT_EQ(result.error(), "expected a 64-character hex key");
    }
}

// Surrounding white space is trimmed here too, and the key keeps exactly the decoded bytes.
TEST(ParseVerifyingKey, AcceptsCurvePointsIncludingSmallOrderOnes) {
    for (const auto& text : {kRfcKey, kZeros, kSmallOrder}) {
        auto key = parse_verifying_key(" " + text + "\n");
        ASSERT_TRUE(key.has_value()) << text << ": " << key.error();
        EXPECT_EQ(key->bytes(), *parse_hex32(text));
    }
}

// The text 0x plus 62 zeros is 64 characters long but not hex, so it gets the hex message and not
// the curve one.
TEST(ParseVerifyingKey, ReportsTheHexFormBeforeTheCurvePoint) {
    auto not_point = parse_verifying_key(kNotAPoint);
    ASSERT_FALSE(not_point.has_value());
    EXPECT_EQ(not_point.error(),
              "validation failed: invalid ed25519 public key: signature error: Cannot decompress Edwards point");

    auto bad_hex = parse_verifying_key("0x" + kNotAPoint.substr(2));
    ASSERT_FALSE(bad_hex.has_value());
    EXPECT_EQ(bad_hex.error(), "expected a 64-character hex key");
}

}  // namespace
}  // namespace brivanholtctl
