/*
 * Checks that every accepted text form parses to the same bytes and that random UUIDs read back in
 * all five forms. It also checks that each rejected input yields its exact message, and that
 * random UUIDs carry the version and variant bits.
 */
#include "selvarind/contracts/uuid.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

using selvarind::contracts::format_uuid;
using selvarind::contracts::parse_uuid;
using selvarind::contracts::random_uuid_v4;

// The hyphenated lower-case text that format_uuid must give back for every accepted form, whatever
// its case or wrapping.
constexpr const char* kCanonical = "01234567-89ab-cdef-0123-456789abcdef";

class AcceptedForms : public ::testing::TestWithParam<std::string> {};

TEST_P(AcceptedForms, ParseToTheSameUuid) {
    auto uuid = parse_uuid(GetParam());
    ASSERT_TRUE(uuid.has_value()) << uuid.error();
    EXPECT_EQ(format_uuid(*uuid), kCanonical);
}

INSTANTIATE_TEST_SUITE_P(Forms, AcceptedForms,
                         ::testing::Values("01234567-89ab-cdef-0123-456789abcdef",
                                           "01234567-89AB-CDEF-0123-456789ABCDEF",
                                           "0123456789abcdef0123456789abcdef",
                                           "0123456789ABCDEF0123456789abcdef",
                                           "{01234567-89AB-CDEF-0123-456789ABCDEF}",
                                           "urn:uuid:01234567-89ab-cdef-0123-456789abcdef"));

TEST(AcceptedForms, RandomUuidsReadBackInEveryForm) {
    for (int i = 0; i < 64; ++i) {
        const auto uuid = random_uuid_v4();
        const std::string text = format_uuid(uuid);
        std::string simple, upper;
        for (char c : text) {
            if (c != '-') simple += c;
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // The simple form drops hyphens, the upper-case form maps each character, and the braced
        // and prefixed forms wrap the lower-case text.
        for (const std::string& form : {text, simple, upper, "{" + text + "}", "urn:uuid:" + text}) {
            EXPECT_EQ(parse_uuid(form), uuid) << form;
        }
    }
}

struct Rejection {
    std::string input;
    std::string message;
};

// Lets gtest print just the quoted input when it reports a parameter, instead of the raw bytes of
// the struct.
void PrintTo(const Rejection& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class RejectedForms : public ::testing::TestWithParam<Rejection> {};

TEST_P(RejectedForms, ReportTheParserMessage) {
    auto uuid = parse_uuid(GetParam().input);
    ASSERT_FALSE(uuid.has_value());
    EXPECT_EQ(uuid.error(), GetParam().message);
}

// Positions are 1-based over the whole input. The braced 'Z' is body index 35, plus one for the
// brace and one for the base, giving 37; the prefixed 'X' is 29 + 9 + 1 = 39. A braced 32-digit
// text has no hyphens but is not simple, so it reports one group instead of a length.
INSTANTIATE_TEST_SUITE_P(
    Messages, RejectedForms,
    ::testing::Values(
        Rejection{"", "invalid length: found 0"},
        Rejection{"abc", "invalid length: found 3"},
        Rejection{"0123456789abcdef0123456789abcdef0", "invalid length: found 33"},
        Rejection{"0123456789abcdeg0123456789abcdef", "invalid character: found `g` at 16"},
        Rejection{" 01234567-89ab-cdef-0123-456789abcdef", "invalid character: found ` ` at 1"},
        Rejection{"01234567-89ab-cdef-0123-456789abcdef ", "invalid character: found ` ` at 37"},
        Rejection{"01234567-89ab-cdef-0123-456789abcd\u00e9", "invalid character: found `\u00e9` at 35"},
        Rejection{"{01234567-89ab-cdef-0123-456789abcdeZ}", "invalid character: found `Z` at 37"},
        Rejection{"urn:uuid:01234567-89ab-cdef-0123-45678Xabcdef", "invalid character: found `X` at 39"},
        Rejection{"URN:UUID:01234567-89ab-cdef-0123-456789abcdef", "invalid character: found `U` at 1"},
        Rejection{"{01234567-89ab-cdef-0123-456789abcdef", "invalid character: found `{` at 1"},
        Rejection{"01234567-89ab-cdef-0123", "invalid group count: expected 5, found 4"},
        Rejection{"01234567-89ab-cdef-0123-4567-89abcdef", "invalid group count: expected 5, found 6"},
        Rejection{"{0123456789abcdef0123456789abcdef}", "invalid group count: expected 5, found 1"},
        Rejection{"0123456-789ab-cdef-0123-456789abcdef", "invalid group length in group 0: expected 8, found 7"},
        Rejection{"01234567-89abc-def-0123-456789abcdef", "invalid group length in group 1: expected 4, found 5"},
        Rejection{"01234567-89ab-cde-f0123-456789abcdef", "invalid group length in group 2: expected 4, found 3"},
        Rejection{"01234567-89ab-cdef-01234-56789abcdef", "invalid group length in group 3: expected 4, found 5"},
        Rejection{"01234567-89ab-cdef-0123-456789abcde", "invalid group length in group 4: expected 12, found 11"},
        // The last group's length counts the whole input, braces included.
        Rejection{"{01234567-89ab-cdef-0123-456789abcdef0}", "invalid group length in group 4: expected 12, found 15"}));

TEST(RandomUuid, CarriesVersionFourAndRfcVariant) {
    for (int i = 0; i < 64; ++i) {
        const auto uuid = random_uuid_v4();
        // Byte 6's high nibble holds the version, and byte 8's top two bits hold the variant.
        EXPECT_EQ(uuid.bytes[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes[8] >> 6, 0b10);
        const std::string text = format_uuid(uuid);
        EXPECT_EQ(text[14], '4');
        // Text index 19 is the first digit of the fourth group, which is byte 8's high nibble.
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    }
    // Two fresh UUIDs differ with overwhelming likelihood; this is a chance check, not a
    // guarantee.
    EXPECT_NE(random_uuid_v4(), random_uuid_v4());
}

}  // namespace
