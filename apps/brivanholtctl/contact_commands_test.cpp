/*
 * Checks both shapes of one sample contact. In compact JSON these are the field order and a null
 * verified_at when no instant is set. In the text line it is the redacted identity. It also checks
 * the RFC 3339 text of a set instant and the display names of two trust states.
 */
#include "apps/brivanholtctl/contact_commands.hpp"

#include <gtest/gtest.h>

#include "selvarind/json/writer.hpp"

namespace brivanholtctl {
namespace {

using brivanholt::contracts::ContactId;
using brivanholt::contracts::ContactRecord;
using brivanholt::contracts::ContactTrustState;
using selvarind::contracts::IdentityId;
using selvarind::contracts::Timestamp;

ContactRecord sample_contact() {
    ContactRecord contact;
    contact.contact_id = ContactId::parse("0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9").value();
    contact.identity.identity_id = IdentityId::parse("fedcba98-7654-4321-8fed-cba987654321").value();
    contact.trust_state = ContactTrustState::high_trust;
    return contact;
}

TEST(ContactOutput, UnverifiedContactShowsNullInstantAndRedactedIdentity) {
    const ContactRecord contact = sample_contact();
    EXPECT_EQ(selvarind::json::write_compact(contact_json(contact)),
              R"({"contact":"0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9",)"
              R"("identity":"fedcba98-7654-4321-8fed-cba987654321","trust_state":"HighTrust","verified_at":null})");
    // The redacted identity keeps the first eight characters and ends with an ellipsis.
    EXPECT_EQ(contact_line(contact), "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9  HighTrust  identity fedcba98\u2026");
}

TEST(ContactOutput, VerifiedContactShowsItsInstantWithoutFraction) {
    ContactRecord contact = sample_contact();
    contact.trust_state = ContactTrustState::key_changed;
    // A whole-second instant, so the expected RFC 3339 text carries no fraction.
    contact.last_verified_at = Timestamp::from_unix(1709622489);
    const auto object = contact_json(contact).as_object();
    EXPECT_EQ(object.at("verified_at"), selvarind::json::Value("2024-03-05T07:08:09Z"));
    EXPECT_EQ(object.at("trust_state"), selvarind::json::Value("KeyChanged"));
}

}  // namespace
}  // namespace brivanholtctl
