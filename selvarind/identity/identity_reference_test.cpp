/*
 * Checks IdentityReference JSON. A minimal document of the six required members is written back
 * exactly in compact, pretty and key-sorted form. Nulls are dropped, a fully populated record
 * round-trips, and the array form, enum-name matching, key-identifier normalisation and error
 * texts are all checked.
 */
#include "selvarind/identity/identity_reference.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/round_trip.hpp"

namespace selvarind::identity {
namespace {

// The members follow record order, so write_compact reproduces this text byte for byte, including
// the half-second fraction ".5".
constexpr std::string_view kMinimal =
    R"({"identity_id":"01234567-89ab-cdef-0123-456789abcdef","identity_kind":"contact",)"
    R"("verification_state":"unverified","trust_source":"self_asserted",)"
    R"("created_at":"2024-03-05T07:08:09Z","updated_at":"2024-03-05T07:08:09.5Z"})";

// These are the first two array elements, left open so each test can close or extend the array.
constexpr std::string_view kArrayHead =
    R"(["01234567-89ab-cdef-0123-456789abcdef","contact")";

// Every optional field is set, with edge values: bytes 0 and 255, and a revocation time 1 ns after
// the epoch.
IdentityReference full() {
    IdentityReference r;
    r.identity_id = contracts::IdentityId::parse("01234567-89ab-cdef-0123-456789abcdef").value();
    r.identity_kind = IdentityKind::anonymous_local;
    r.display_name_encrypted = std::vector<std::uint8_t>{0, 1, 255};
    r.public_signing_key = contracts::KeyId::parse("fedcba98-7654-3210-fedc-ba9876543210").value();
    r.public_exchange_key = contracts::KeyId::parse("00000000-0000-0000-0000-000000000001").value();
    r.verification_state = VerificationState::compromised;
    r.trust_source = TrustSource::administrator;
    // 120,000,000 ns is written as ".12", so trailing zero digits of the fraction are dropped.
    r.created_at = contracts::Timestamp::from_unix(1'700'000'000, 120'000'000);
    r.updated_at = contracts::Timestamp::from_unix(1'700'000'001);
    r.revoked_at = contracts::Timestamp::from_unix(0, 1);
    return r;
}

TEST(IdentityReferenceJson, WithoutOptionalFieldsWritesSixMembers) {
    auto identity = json::read_document<IdentityReference>(kMinimal);
    ASSERT_TRUE(identity) << identity.error().to_string();
    EXPECT_EQ(json::write_compact(*identity), kMinimal);
    // The pretty form indents by two spaces and puts a space after each colon.
    EXPECT_EQ(json::write_pretty(*identity),
              "{\n"
              "  \"identity_id\": \"01234567-89ab-cdef-0123-456789abcdef\",\n"
              "  \"identity_kind\": \"contact\",\n"
              "  \"verification_state\": \"unverified\",\n"
              "  \"trust_source\": \"self_asserted\",\n"
              "  \"created_at\": \"2024-03-05T07:08:09Z\",\n"
              "  \"updated_at\": \"2024-03-05T07:08:09.5Z\"\n"
              "}");
    // The value tree orders keys alphabetically, so created_at comes first.
    EXPECT_EQ(json::write_compact(json::to_value(*identity)),
              R"({"created_at":"2024-03-05T07:08:09Z","identity_id":"01234567-89ab-cdef-0123-456789abcdef",)"
              R"("identity_kind":"contact","trust_source":"self_asserted","updated_at":"2024-03-05T07:08:09.5Z",)"
              R"("verification_state":"unverified"})");
}

// Unlike DeviceReference's capability list, a null optional member is accepted here, read as empty
// and then omitted on writing.
TEST(IdentityReferenceJson, NullOptionalFieldsAreNotWrittenBack) {
    std::string text(kMinimal);
    text.insert(text.size() - 1, R"(,"revoked_at":null,"public_signing_key":null,"display_name_encrypted":null)");
    auto identity = json::read_document<IdentityReference>(text);
    ASSERT_TRUE(identity) << identity.error().to_string();
    EXPECT_FALSE(identity->revoked_at);
    EXPECT_EQ(json::write_compact(*identity), kMinimal);
}

TEST(IdentityReferenceJson, EveryFormRoundTrips) {
    const IdentityReference identity = full();
    test_support::expect_round_trips(identity);
    EXPECT_EQ(json::write_compact(identity),
              R"({"identity_id":"01234567-89ab-cdef-0123-456789abcdef","identity_kind":"anonymous_local",)"
              R"("display_name_encrypted":[0,1,255],"public_signing_key":"fedcba98-7654-3210-fedc-ba9876543210",)"
              R"("public_exchange_key":"00000000-0000-0000-0000-000000000001","verification_state":"compromised",)"
              R"("trust_source":"administrator","created_at":"2023-11-14T22:13:20.12Z",)"
              R"("updated_at":"2023-11-14T22:13:21Z","revoked_at":"1970-01-01T00:00:00.000000001Z"})");
}

// The two given elements plus the three defaulted key and name fields make the reported length 5,
// stopping at the required verification_state. The column is the position of the closing bracket.
TEST(IdentityReferenceJson, ArrayForm) {
    const std::string head(kArrayHead);
    auto two = json::read_document<IdentityReference>(head + "]");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().to_string(),
              "invalid length 5, expected struct IdentityReference with 10 elements at line 1 column " +
                  std::to_string(head.size() + 1));

    // Nine elements leave the trailing defaulted revoked_at missing, and the result equals the
    // record read from kMinimal.
    const std::string nine = head + R"(,null,null,null,"unverified","self_asserted","2024-03-05T07:08:09Z",)"
                                    R"("2024-03-05T07:08:09.5Z"])";
    auto identity = json::read_document<IdentityReference>(nine);
    ASSERT_TRUE(identity) << identity.error().to_string();
    EXPECT_FALSE(identity->revoked_at);
    EXPECT_EQ(*identity, *json::read_document<IdentityReference>(kMinimal));
}

TEST(IdentityReferenceJson, NamesCompareByteForByte) {
    std::string text(kMinimal);
    // The count 9 is the length of "contact" with its quotes. Matching is case for case, and the
    // error lists every IdentityKind name.
    text.replace(text.find("\"contact\""), 9, "\"Contact\"");
    auto identity = json::read_document<IdentityReference>(text);
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error().message,
              "unknown variant `Contact`, expected one of `local_user`, `tenant_administrator`, `device_owner`, "
              "`service_identity`, `organisation`, `federation_peer`, `emergency_contact`, `contact`, "
              "`anonymous_local`");
    // The same name belongs to two enumerations; each field reads its own.
    std::string shared(kMinimal);
    shared.replace(shared.find("\"contact\""), 9, "\"federation_peer\"");
    // The count 15 is the length of "self_asserted" with its quotes. The enum value is also
    // accepted as an object with a single name key and a null value.
    shared.replace(shared.find("\"self_asserted\""), 15, "{\"federation_peer\":null}");
    auto peer = json::read_document<IdentityReference>(shared);
    ASSERT_TRUE(peer) << peer.error().to_string();
    EXPECT_EQ(peer->identity_kind, IdentityKind::federation_peer);
    EXPECT_EQ(peer->trust_source, TrustSource::federation_peer);
}

TEST(IdentityReferenceJson, KeyReferencesAreWrittenInStandardForm) {
    std::string text(kMinimal);
    // A urn:uuid: prefix and upper-case hex are accepted, and the key is written back as plain
    // lower-case hex.
    text.insert(text.size() - 1, R"(,"public_signing_key":"urn:uuid:FEDCBA98-7654-3210-FEDC-BA9876543210")");
    auto identity = json::read_document<IdentityReference>(text);
    ASSERT_TRUE(identity) << identity.error().to_string();
    EXPECT_NE(json::write_compact(*identity).find(R"("public_signing_key":"fedcba98-7654-3210-fedc-ba9876543210")"),
              std::string::npos);
}

TEST(IdentityReferenceJson, WrongKindNamesTheRecord) {
    // The length error is raised at the closing bracket, column 2, before the trailing x is
    // examined.
    auto identity = json::read_document<IdentityReference>("[]x");
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error().to_string(),
              "invalid length 0, expected struct IdentityReference with 10 elements at line 1 column 2");
    EXPECT_EQ(json::read_document<IdentityReference>("7").error().to_string(),
              "invalid type: integer `7`, expected struct IdentityReference at line 1 column 1");
}

TEST(IdentityEnumerations, NamesInDeclarationOrder) {
    EXPECT_EQ(name(IdentityKind::tenant_administrator), "tenant_administrator");
    EXPECT_EQ(name(VerificationState::trust_graph_verified), "trust_graph_verified");
    EXPECT_EQ(name(TrustSource::certificate_authority), "certificate_authority");
    // The enumerators compare in declaration order, as the header describes for verification
    // strength.
    EXPECT_LT(VerificationState::locally_verified, VerificationState::certificate_verified);
}

}  // namespace
}  // namespace selvarind::identity
