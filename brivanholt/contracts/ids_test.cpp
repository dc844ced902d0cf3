/*
 * Runs the same checks over all six trust-record id types. Generated ids have the version-four
 * form, several spellings parse to one lowercase hyphenated text, and a bad input returns the bare
 * parser message. Compile-time asserts keep two of the types distinct.
 */
#include "brivanholt/contracts/ids.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace brivanholt::contracts {
namespace {

// The trust-record identifiers live on the core identifier template; each
// keeps its own type and behaves like the core ones.
template <class Id>
class TrustRecordIdTest : public ::testing::Test {};

using TrustRecordIds = ::testing::Types<ContactId, CeremonyId, KeyChangeId, RevocationId, IntroductionId, EdgeId>;
TYPED_TEST_SUITE(TrustRecordIdTest, TrustRecordIds);

TYPED_TEST(TrustRecordIdTest, GeneratesVersionFour) {
    const std::string text = TypeParam::generate().to_string();
    ASSERT_EQ(text.size(), 36u);
    // In the 36-character hyphenated text, index 14 holds the version digit and index 19 the
    // variant digit, which must be 8, 9, a or b.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
}

TYPED_TEST(TrustRecordIdTest, ParsesFormsAndReturnsBareParserMessage) {
    for (const char* form : {"{01234567-89AB-CDEF-0123-456789ABCDEF}", "0123456789abcdef0123456789abcdef",
                             "urn:uuid:01234567-89ab-cdef-0123-456789abcdef"}) {
        auto id = TypeParam::parse(form);
        ASSERT_TRUE(id.has_value()) << form;
        EXPECT_EQ(id->to_string(), "01234567-89ab-cdef-0123-456789abcdef");
    }
    auto bad = TypeParam::parse("0123");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "invalid length: found 4");
}

// The distinct tags make ContactId and KeyChangeId different types, with no conversion between
// them.
static_assert(!std::is_same_v<ContactId, KeyChangeId>);
static_assert(!std::is_convertible_v<ContactId, KeyChangeId>);

}  // namespace
}  // namespace brivanholt::contracts
