/*
 * Tests creating, importing and applying revocations on the trust graph. Revoking an identity
 * moves every contact that carries it to revoked and stamps the revocation instant on the contact,
 * while the identity reference keeps its own instants. An import must verify the signature against
 * the given key before it changes anything. The signature covers the canonical record except the
 * signature itself and the encrypted metadata.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "brivanholt/graph/trust_graph.hpp"
#include "selvarind/crypto/canonical.hpp"

namespace brivanholt::graph {
namespace {

using namespace brivanholt::contracts;
using selvarind::crypto::SigningKey;
using selvarind::identity::VerificationState;

// kAuthorText is both the bystander's identity and the revocation author, so revoking
// kIdentityText must leave that contact alone.
const std::string kIdentityText = "fedcba98-7654-3210-fedc-ba9876543210";
const std::string kAuthorText = "01234567-89ab-cdef-0123-456789abcdef";
const Timestamp kAdded = Timestamp::from_unix(1'700'000'000);
// The instants are a thousand seconds apart, so each later step visibly moves updated_at.
const Timestamp kRevoked = Timestamp::from_unix(1'700'001'000);
const Timestamp kRevokedAgain = Timestamp::from_unix(1'700'002'000);

template <class Id>
Id id_of(const std::string& text) {
    return *Id::parse(text);
}

// The key is deterministic for each fill value; the tests use 1 for the author and 2 for a wrong
// key.
SigningKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    return SigningKey::from_bytes(seed);
}

IdentityReference identity(const std::string& id) {
    IdentityReference reference;
    reference.identity_id = id_of<IdentityId>(id);
    reference.created_at = kAdded;
    reference.updated_at = kAdded;
    return reference;
}

// Two contacts carrying the revoked identity and one carrying another.
struct Graph {
    TrustGraph graph;
    // Members initialise in declaration order, so graph exists before the three add_contact calls
    // use it.
    ContactId first = graph.add_contact(identity(kIdentityText), std::nullopt, kAdded);
    ContactId second = graph.add_contact(identity(kIdentityText), std::nullopt, kAdded);
    ContactId bystander = graph.add_contact(identity(kAuthorText), std::nullopt, kAdded);

    const ContactRecord& at(const ContactId& id) const { return graph.contacts.at(id); }
};

// A revocation as another store would send it, signed by the given key.
RevocationRecord received(const SigningKey& key, RevocationSubject subject_type, const std::string& subject_id) {
    RevocationRecord record;
    record.revocation_id = id_of<RevocationId>("89abcdef-0123-4567-89ab-cdef01234567");
    record.subject_type = subject_type;
    record.subject_id = subject_id;
    record.reason = "operator revocation";
    record.created_by = id_of<IdentityId>(kAuthorText);
    record.created_at = kRevoked;
    record.signature = *selvarind::crypto::canonical::sign_canonical(key, RevocationSignable{record});
    return record;
}

void expect_revoked(const ContactRecord& contact, Timestamp at) {
    EXPECT_EQ(contact.trust_state, ContactTrustState::revoked);
    // Both the contact's trust state and the verification state inside its identity reference move
    // to revoked.
    EXPECT_EQ(contact.identity.verification_state, VerificationState::revoked);
    EXPECT_EQ(contact.updated_at, at);
    EXPECT_EQ(contact.identity.updated_at, kAdded);  // the identity's own instants stay
    // revoked_at on the identity stays unset; only the contact carries the revocation instant.
    EXPECT_FALSE(contact.identity.revoked_at);
}

TEST(CreateRevocation, SignsTheCanonicalViewAndRevokesEveryContactOfTheIdentity) {
    Graph fixture;
    // One trusted contact checks that revocation overrides a trusted state as well as the state
    // add_contact gives.
    fixture.graph.contacts.at(fixture.second).trust_state = ContactTrustState::trusted;
    // A copy of the bystander, compared whole after revoking, shows that none of its fields
    // changed.
    const ContactRecord bystander = fixture.at(fixture.bystander);
    const SigningKey key = key_of(1);

    auto id = fixture.graph.create_revocation(RevocationSubject::identity, kIdentityText, "operator revocation",
                                              id_of<IdentityId>(kAuthorText), key, kRevoked);
    ASSERT_TRUE(id);

    ASSERT_EQ(fixture.graph.revocations.size(), 1u);
    const RevocationRecord& record = fixture.graph.revocations.at(*id);
    EXPECT_EQ(record.contract_version, 1);
    EXPECT_EQ(record.revocation_id, *id);
    EXPECT_EQ(record.subject_type, RevocationSubject::identity);
    EXPECT_EQ(record.subject_id, kIdentityText);
    EXPECT_EQ(record.created_by.to_string(), kAuthorText);
    EXPECT_EQ(record.created_at, kRevoked);
    EXPECT_FALSE(record.expires_at || record.metadata_encrypted);
    // The exact canonical text that is signed: keys in lexicographic order, no whitespace, the
    // null expiry included, and the metadata and signature left out.
    const std::string signed_text =
        R"({"contract_version":1,"created_at":"2023-11-14T22:30:00Z","created_by":")" + kAuthorText +
        R"(","expires_at":null,"reason":"operator revocation","revocation_id":")" + id->to_string() +
        R"(","subject_id":")" + kIdentityText + R"(","subject_type":"identity"})";
    // Verifying these bytes directly pins the canonical form, so any change to key order or
    // spacing breaks this check.
    EXPECT_TRUE(key.verifying_key().verify_bytes(signed_text, record.signature));

    expect_revoked(fixture.at(fixture.first), kRevoked);
    expect_revoked(fixture.at(fixture.second), kRevoked);
    EXPECT_EQ(fixture.at(fixture.bystander), bystander);

    // Revoking again files a second record and moves the contacts' instant.
    auto again = fixture.graph.create_revocation(RevocationSubject::identity, kIdentityText, "",
                                                 id_of<IdentityId>(kAuthorText), key, kRevokedAgain);
    ASSERT_TRUE(again);
    // Each call generates a fresh revocation id, so a second record is filed rather than replacing
    // the first.
    EXPECT_NE(*again, *id);
    EXPECT_EQ(fixture.graph.revocations.size(), 2u);
    EXPECT_EQ(fixture.graph.revocations.at(*again).reason, "");
    expect_revoked(fixture.at(fixture.first), kRevokedAgain);
    expect_revoked(fixture.at(fixture.second), kRevokedAgain);
}

// The record is made in a separate graph, so the import target sees it only as received data.
TEST(ImportRevocation, OnlyTheAuthorsKeyIsAccepted) {
    const SigningKey author = key_of(1);
    TrustGraph origin;
    auto id = origin.create_revocation(RevocationSubject::identity, kIdentityText, "lost laptop",
                                       id_of<IdentityId>(kAuthorText), author, kRevoked);
    ASSERT_TRUE(id);
    const RevocationRecord sent = origin.revocations.at(*id);

    Graph other;
    const TrustGraph untouched = other.graph;
    // A key other than the signer's is refused with the RevocationSignatureInvalid message, and
    // the graph is compared whole to show nothing changed.
    auto refused = other.graph.import_revocation(sent, key_of(2).verifying_key());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "revocation signature invalid \u2014 record rejected");
    EXPECT_EQ(other.graph, untouched);

    ASSERT_TRUE(other.graph.import_revocation(sent, author.verifying_key()));
    EXPECT_EQ(other.graph.revocations.at(*id), sent);
    expect_revoked(other.at(other.first), kRevoked);
    expect_revoked(other.at(other.second), kRevoked);
}

TEST(ImportRevocation, TheSignatureCoversEverythingButItselfAndTheMetadata) {
    const SigningKey author = key_of(1);
    const RevocationRecord sent = received(author, RevocationSubject::identity, kIdentityText);

    // Three tampered copies, each changing one signed field: the reason by one letter, the expiry
    // from none to a time, and the author to a default id.
    RevocationRecord reason = sent;
    reason.reason = "operator revocatioN";
    RevocationRecord expiry = sent;
    expiry.expires_at = kRevokedAgain;
    RevocationRecord author_id = sent;
    author_id.created_by = IdentityId{};
    for (const RevocationRecord& changed : {reason, expiry, author_id}) {
        Graph fixture;
        const TrustGraph untouched = fixture.graph;
        auto result = fixture.graph.import_revocation(changed, author.verifying_key());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), GraphError::Kind::RevocationSignatureInvalid);
        // A refused import leaves the graph equal to its copy taken before.
        EXPECT_EQ(fixture.graph, untouched);
    }

    // Opaque metadata is not signed: it is stored as received.
    RevocationRecord metadata = sent;
    // The metadata is changed after signing and the record still verifies, showing that the
    // metadata lies outside the signed bytes.
    metadata.metadata_encrypted = Bytes{1, 2, 3};
    Graph fixture;
    ASSERT_TRUE(fixture.graph.import_revocation(metadata, author.verifying_key()));
    EXPECT_EQ(fixture.graph.revocations.at(sent.revocation_id), metadata);
}

TEST(ImportRevocation, ExpiryIsNotCheckedAndAStoredIdIsReplacedAndAppliedAgain) {
    const SigningKey author = key_of(1);
    RevocationRecord expired = received(author, RevocationSubject::identity, kIdentityText);
    // Epoch zero lies before created_at, so the record is already expired when imported; it is
    // signed again because expires_at is a signed field.
    expired.expires_at = Timestamp::from_unix(0);
    expired.signature = *selvarind::crypto::canonical::sign_canonical(author, RevocationSignable{expired});

    Graph fixture;
    ASSERT_TRUE(fixture.graph.import_revocation(expired, author.verifying_key()));
    EXPECT_EQ(fixture.graph.revocations.at(expired.revocation_id), expired);
    expect_revoked(fixture.at(fixture.first), kRevoked);  // applied although expired

    // Same id, made later: the new record replaces the old one and is applied.
    RevocationRecord again = received(author, RevocationSubject::identity, kIdentityText);
    again.created_at = kRevokedAgain;
    again.signature = *selvarind::crypto::canonical::sign_canonical(author, RevocationSignable{again});
    ASSERT_TRUE(fixture.graph.import_revocation(again, author.verifying_key()));
    ASSERT_EQ(fixture.graph.revocations.size(), 1u);
    EXPECT_EQ(fixture.graph.revocations.begin()->second, again);
    // The contacts take the newer instant, so the replacing record was applied, not only stored.
    expect_revoked(fixture.at(fixture.first), kRevokedAgain);
}

// A subject matches only in the 36-character lower-case form; any other text
// of the same UUID, or another subject type, only stores the record.
TEST(ApplyRevocation, SubjectsMatchOnlyInTheirStandardText) {
    const std::string upper = "FEDCBA98-7654-3210-FEDC-BA9876543210";
    // Upper case, no hyphens, braces, a urn prefix and a leading space are the non-standard
    // spellings; every other subject type passes the identity's own text.
    const std::pair<RevocationSubject, std::string> inert[] = {
        {RevocationSubject::identity, upper},
        {RevocationSubject::identity, "fedcba9876543210fedcba9876543210"},
        {RevocationSubject::identity, "{" + kIdentityText + "}"},
        {RevocationSubject::identity, "urn:uuid:" + kIdentityText},
        {RevocationSubject::identity, " " + kIdentityText},
        {RevocationSubject::identity, "not an id"},
        {RevocationSubject::key, kIdentityText},
        {RevocationSubject::group, kIdentityText},
        {RevocationSubject::organisation, kIdentityText},
        {RevocationSubject::service, kIdentityText},
        {RevocationSubject::federation_peer, kIdentityText},
        {RevocationSubject::gateway, kIdentityText},
        {RevocationSubject::device, kIdentityText},  // no device is stored under it
    };
    const SigningKey author = key_of(1);
    for (const auto& [subject_type, subject_id] : inert) {
        SCOPED_TRACE(std::string(json::enum_name(subject_type)) + " " + subject_id);
        Graph fixture;
        // The expected graph is the fixture plus the stored record, taken before the import, so
        // any change to a contact shows up as a mismatch.
        TrustGraph expected = fixture.graph;
        const RevocationRecord record = received(author, subject_type, subject_id);
        expected.revocations.emplace(record.revocation_id, record);
        ASSERT_TRUE(fixture.graph.import_revocation(record, author.verifying_key()));
        EXPECT_EQ(fixture.graph, expected);
    }
}

TEST(ApplyRevocation, DeviceRevocationMarksTheDeviceStoredUnderTheId) {
    const std::string device_text = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
    TrustGraph graph;
    selvarind::device::DeviceReference device;
    device.device_id = id_of<DeviceId>(device_text);
    device.trust_state = selvarind::device::TrustState::trusted;
    graph.devices[device.device_id] = device;
    // Both records hold device_text as their device_id, but only the one stored under device_text
    // is revoked, so matching is by map key, not by the record's field.
    graph.devices[id_of<DeviceId>(kIdentityText)] = device;  // another key, same record inside
    graph.device_owner[device.device_id] = id_of<IdentityId>(kIdentityText);
    TrustGraph expected = graph;

    RevocationRecord record = received(key_of(1), RevocationSubject::device, device_text);
    // Calling apply_revocation directly skips import, which is why the record is not expected
    // among the stored revocations.
    graph.apply_revocation(record);

    auto& revoked = expected.devices.at(id_of<DeviceId>(device_text));
    revoked.trust_state = selvarind::device::TrustState::revoked;
    // The revoked device's last_seen_at takes the revocation's created_at.
    revoked.last_seen_at = kRevoked;
    EXPECT_EQ(graph, expected);  // not stored, owner untouched, the other device kept
}

}  // namespace
}  // namespace brivanholt::graph
