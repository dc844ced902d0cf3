/*
 * Checks IdentityId text parsing and printing, how parser errors are wrapped, and ordering, and at
 * compile time that one identifier kind does not convert to another.
 */
#include "selvarind/contracts/ids.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

using selvarind::contracts::identity_id_debug;
using selvarind::contracts::identity_id_from_str;
using selvarind::contracts::IdentityId;
using selvarind::error::CoreError;

// Braces and upper case are accepted, and output is always hyphenated lower case. The redacted
// form is 8 ASCII bytes plus the three UTF-8 bytes of U+2026, hence 11.
TEST(IdentityIdText, ParsesBracedUpperCaseAndPrintsCanonical) {
    auto id = identity_id_from_str("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->to_string(), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(id->redacted(), "01234567\u2026");
    EXPECT_EQ(id->redacted().size(), 11u);
    EXPECT_EQ(identity_id_debug(*id), "IdentityId(01234567\u2026)");
}

TEST(IdentityIdText, WrapsParserMessageInCoreError) {
    auto id = identity_id_from_str("not-a-uuid");
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error(), CoreError::invalid_identifier("IdentityId", "invalid character: found `n` at 1"));
    EXPECT_EQ(id.error().message(), "invalid IdentityId identifier: invalid character: found `n` at 1");
}

// Comparison goes by bytes, so the first byte f0 outranks any later difference. Text without
// hyphens parses to the same id.
TEST(Identifiers, OrderByBytesLikeTheirText) {
    auto low = IdentityId::parse("01234567-89ab-cdef-0123-456789abcde0");
    auto high = IdentityId::parse("01234567-89ab-cdef-0123-456789abcdef");
    auto first_byte_high = IdentityId::parse("f0000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(low && high && first_byte_high);
    EXPECT_LT(*low, *high);
    EXPECT_LT(*high, *first_byte_high);
    EXPECT_EQ(*low, *IdentityId::parse("0123456789abcdef0123456789abcde0"));
}

// The tag makes each alias a distinct type, so a DeviceId slot cannot take an IdentityId.
static_assert(!std::is_convertible_v<IdentityId, selvarind::contracts::DeviceId>);

}  // namespace
