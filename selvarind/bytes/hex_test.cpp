/*
 * Checks the output case, the empty input, either case on input, and every kind of refusal.
 */
#include "selvarind/bytes/hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace selvarind::bytes {
namespace {

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    const std::array<std::uint8_t, 4> bytes{0x00, 0x9f, 0xA0, 0xff};
    EXPECT_EQ(to_hex(bytes), "009fa0ff");
    EXPECT_EQ(to_hex({}), "");
    // All upper case, all lower case and mixed case each decode to the same four bytes.
    for (const char* text : {"009fa0ff", "009FA0FF", "009Fa0fF"}) {
        std::array<std::uint8_t, 4> out{};
        ASSERT_TRUE(decode_hex(text, out)) << text;
        EXPECT_EQ(out, bytes);
    }
}

TEST(Hex, RefusesAnyOtherByteAndAnyOtherLength) {
    std::array<std::uint8_t, 2> out{};
    // The refused inputs are: a non-digit, lengths three and five, a leading space, a "0x" prefix,
    // an embedded NUL byte, and a two-byte UTF-8 character in place of digits.
    const std::string cases[] = {"00g0", "000", "00000", " 000", "0x00", std::string("00\0" "0", 4), "00\xC3\xA9"};
    for (const std::string& text : cases) EXPECT_FALSE(decode_hex(text, out)) << testing::PrintToString(text);
    EXPECT_EQ(hex_digit_value('f'), 15);
    EXPECT_EQ(hex_digit_value('F'), 15);
    EXPECT_EQ(hex_digit_value('g'), kNotHexDigit);
}

}  // namespace
}  // namespace selvarind::bytes
