/*
 * Tests apply against a fixture holding an exporter key and id, a local identity with its own key,
 * an empty graph and a payload with empty lists. Each test fills the payload, runs apply at kNow,
 * and checks both the summary and the graph: contacts are found by scanning, revocations and
 * introductions by id. The cases cover unknown and repeated identities, the split between the
 * exporter's and others' revocations, a forged signature halting the run midway, introduction
 * filtering at the expiry boundary, the owner-key check, and the summary's JSON key order.
 */
#include "brivanholt/bundle/apply.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "selvarind/crypto/canonical.hpp"

namespace brivanholt::bundle {
namespace {

using namespace brivanholt::contracts;
using selvarind::crypto::SigningKey;
using selvarind::identity::TrustSource;
using selvarind::identity::VerificationState;

// kNow is later than kEarlier. Contacts added by apply carry kNow and those set up by the tests
// carry kEarlier, which tells them apart.
const Timestamp kNow = Timestamp::from_unix(1'709'622'489);
const Timestamp kEarlier = Timestamp::from_unix(1'700'000'000);

// Gives a fixed key from 32 equal seed bytes. key_of(2) is the same key as the fixture's mine, and
// it also serves as a wrong key for the exporter.
SigningKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    return SigningKey::from_bytes(seed);
}

// Sets only the id, the kind and both times; every other field keeps its default, which the
// contact checks below compare against.
IdentityReference identity(const IdentityId& id) {
    IdentityReference reference;
    reference.identity_id = id;
    reference.identity_kind = selvarind::identity::IdentityKind::contact;
    reference.created_at = kEarlier;
    reference.updated_at = kEarlier;
    return reference;
}

// The contacts carrying the identity, in key order.
std::vector<const ContactRecord*> contacts_of(const graph::TrustGraph& graph, const IdentityId& id) {
    // A linear scan that does not use apply's index, so the test checks the graph itself.
    std::vector<const ContactRecord*> found;
    for (const auto& [key, contact] : graph.contacts)
        if (contact.identity.identity_id == id) found.push_back(&contact);
    return found;
}

class ApplyTest : public testing::Test {
protected:
    const SigningKey exporter = key_of(1);
    const IdentityId exporter_id = IdentityId::generate();
    const IdentityId me = IdentityId::generate();
    const SigningKey mine = key_of(2);
    graph::TrustGraph graph;
    // Names exporter_id as the exporter, with a fresh device and every list empty; each test fills
    // in the lists it needs.
    BundlePayload payload{1, exporter_id, DeviceId::generate(), {}, {}, {}, {}, {}};

    // An identity revocation of `subject`, signed by `author`.
    RevocationRecord revocation(const IdentityId& subject, const IdentityId& created_by, const SigningKey& author) {
        RevocationRecord record;
        record.revocation_id = RevocationId::generate();
        record.subject_id = subject.to_string();
        record.reason = "compromised";
        record.created_by = created_by;
        record.created_at = kEarlier;
        // Signs the record's signable form with author. A key that does not belong to created_by
        // gives a record that fails verification under the exporter's key. Fields changed after
        // this point are not covered by the signature.
        record.signature = *selvarind::crypto::canonical::sign_canonical(author, RevocationSignable{record});
        return record;
    }

    // Sets only the fields apply's introduction filter reads: the id, the recipient and the
    // expiry.
    IntroductionProof introduction(const IdentityId& recipient, const Timestamp& expires_at) {
        IntroductionProof proof;
        proof.introduction_id = IntroductionId::generate();
        proof.recipient_identity = recipient;
        proof.expires_at = expires_at;
        return proof;
    }

    // Runs apply as the fixture's exporter, for me under mine. On failure it records the error and
    // returns an empty summary, so the later expectations still run.
    ImportSummary apply_ok() {
        auto summary = apply(graph, payload, exporter.verifying_key(), me, mine.verifying_key(), kNow);
        EXPECT_TRUE(summary) << summary.error().message();
        return summary.value_or(ImportSummary{});
    }
};

TEST_F(ApplyTest, AddsUnknownIdentitiesAsUnverifiedContacts) {
    const IdentityId known = IdentityId::generate();
    graph.add_contact(identity(known), std::nullopt, kEarlier);
    IdentityReference verified = identity(IdentityId::generate());
    verified.verification_state = VerificationState::revoked;
    verified.trust_source = TrustSource::administrator;
    verified.display_name_encrypted = std::vector<std::uint8_t>{1, 2};
    verified.revoked_at = kEarlier;
    // The list holds an identity already in the graph, a tampered identity twice, and the local
    // identity itself.
    payload.identities = {identity(known), verified, verified, identity(me)};

    const ImportSummary summary = apply_ok();
    EXPECT_EQ(summary.contacts_added, 2u);  // the repeat finds the first; the local identity is added
    // Three contacts: the one held before, plus the tampered identity and me.
    EXPECT_EQ(graph.contacts.size(), 3u);
    EXPECT_EQ(contacts_of(graph, known).size(), 1u);
    ASSERT_EQ(contacts_of(graph, me).size(), 1u);
    ASSERT_EQ(contacts_of(graph, verified.identity_id).size(), 1u);
    const ContactRecord& added = *contacts_of(graph, verified.identity_id)[0];
    // The copy differs from the input only in verification state and trust source; revoked_at and
    // the encrypted name carry over.
    IdentityReference expected = verified;
    expected.verification_state = VerificationState::unverified;
    expected.trust_source = TrustSource::self_asserted;
    EXPECT_EQ(added.identity, expected);
    EXPECT_EQ(added.trust_state, ContactTrustState::unverified);
    // Both times come from apply's now, not from the identity's kEarlier stamps.
    EXPECT_EQ(added.created_at, kNow);
    EXPECT_EQ(added.updated_at, kNow);
    // No label is set, because apply passes nullopt.
    EXPECT_FALSE(added.display_label_encrypted);
}

// The exporter's revocations reach every contact of their identity, those
// already held (in key order) and one added by the same bundle; others'
// revocations are listed, not stored; stored ones are skipped.
TEST_F(ApplyTest, ImportsTheExportersRevocationsAndListsTheOthers) {
    // held ends up with two contacts (one trusted, one plain) and bystander with one; arriving
    // exists only in the payload.
    const IdentityId held = IdentityId::generate();
    const IdentityId arriving = IdentityId::generate();
    const IdentityId bystander = IdentityId::generate();
    const ContactId trusted = graph.add_contact(identity(held), std::nullopt, kEarlier);
    graph.contacts.at(trusted).trust_state = ContactTrustState::trusted;
    for (const IdentityId& id : {bystander, held}) graph.add_contact(identity(id), std::nullopt, kEarlier);

    const RevocationRecord stored = revocation(bystander, exporter_id, exporter);
    // Stored directly, so no contact is touched by it. stored_changed shares its id and is
    // therefore skipped.
    graph.revocations.emplace(stored.revocation_id, stored);
    RevocationRecord stored_changed = stored;
    stored_changed.reason = "other";  // skipped whatever it says now
    // foreign is authored by a random id, so it is listed regardless of its signature. It appears
    // twice in the payload and is never stored, so it is listed twice.
    const RevocationRecord foreign = revocation(bystander, IdentityId::generate(), key_of(2));
    payload.identities = {identity(arriving)};
    payload.revocations = {revocation(held, exporter_id, exporter), foreign, stored_changed,
                           revocation(arriving, exporter_id, exporter), foreign};

    const ImportSummary summary = apply_ok();
    EXPECT_EQ(summary.contacts_added, 1u);
    // Two applied: those for held and arriving; the stored one is skipped.
    EXPECT_EQ(summary.revocations_applied, 2u);
    EXPECT_EQ(summary.revocations_needing_keys,
              (std::vector<RevocationId>{foreign.revocation_id, foreign.revocation_id}));
    // Three stored: the one placed before, plus the two imported.
    EXPECT_EQ(graph.revocations.size(), 3u);
    EXPECT_EQ(graph.revocations.at(stored.revocation_id), stored);
    EXPECT_FALSE(graph.revocations.contains(foreign.revocation_id));
    for (const IdentityId& id : {held, arriving}) {
        for (const ContactRecord* contact : contacts_of(graph, id)) {
            EXPECT_EQ(contact->trust_state, ContactTrustState::revoked);
            // updated_at is the revocation's kEarlier, even for arriving's contact, which was
            // created at kNow.
            EXPECT_EQ(contact->updated_at, kEarlier);
        }
    }
    EXPECT_EQ(contacts_of(graph, held).size(), 2u);
    // bystander stays unverified: its only revocation was placed directly and then skipped, and
    // the foreign one is not stored.
    EXPECT_EQ(contacts_of(graph, bystander)[0]->trust_state, ContactTrustState::unverified);

    // Again: nothing new, and the others' revocations are listed again.
    const graph::TrustGraph after = graph;
    // On the second run every identity has a contact and every exporter revocation is stored.
    // foreign is still absent, so it is listed again.
    const ImportSummary again = apply_ok();
    EXPECT_EQ(again.contacts_added + again.revocations_applied + again.introductions_stored, 0u);
    EXPECT_EQ(again.revocations_needing_keys, summary.revocations_needing_keys);
    EXPECT_EQ(graph, after);
}

// A bad signature by the exporter stops the application where it stands:
// what came before stays in the graph (the command then does not save it).
TEST_F(ApplyTest, AnExportersBadRevocationStopsTheApplication) {
    const IdentityId arriving = IdentityId::generate();
    // Claims the exporter as author but is signed with another key.
    RevocationRecord forged = revocation(arriving, exporter_id, key_of(2));
    payload.identities = {identity(arriving)};
    // The order is good, forged, good; only the first good one lands.
    payload.revocations = {revocation(arriving, exporter_id, exporter), forged,
                           revocation(IdentityId::generate(), exporter_id, exporter)};
    payload.introductions = {introduction(me, kNow)};

    auto result = apply(graph, payload, exporter.verifying_key(), me, mine.verifying_key(), kNow);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "graph: revocation signature invalid \u2014 record rejected");
    // One contact: arriving, added in the first pass before the failure.
    EXPECT_EQ(graph.contacts.size(), 1u);
    // One revocation, the first good one; the third is never reached.
    EXPECT_EQ(graph.revocations.size(), 1u);
    // The introductions pass does not run, even though this introduction is addressed here and
    // still valid.
    EXPECT_TRUE(graph.introductions.empty());
}

TEST_F(ApplyTest, StoresIntroductionsAddressedHereAndStillValid) {
    // Expires exactly at kNow and is still kept, because the expiry test is strict.
    const IntroductionProof at_expiry = introduction(me, kNow);
    const IntroductionProof stored = introduction(me, kNow);
    graph.introductions.emplace(stored.introduction_id, stored);
    IntroductionProof stored_changed = stored;
    stored_changed.scope = "changed";
    // Other recipient: skipped. at_expiry: stored. Expired one second ago: skipped.
    // stored_changed: skipped by id. The repeated at_expiry: skipped, because the same pass
    // already stored it.
    payload.introductions = {introduction(IdentityId::generate(), kNow), at_expiry,
                             introduction(me, kNow.saturating_add_seconds(-1)), stored_changed, at_expiry};

    const ImportSummary summary = apply_ok();
    EXPECT_EQ(summary.introductions_stored, 1u);
    EXPECT_EQ(graph.introductions.size(), 2u);
    EXPECT_EQ(graph.introductions.at(at_expiry.introduction_id), at_expiry);
    // The stored introduction keeps its original scope.
    EXPECT_EQ(graph.introductions.at(stored.introduction_id), stored);
}

// Only the owner's key speaks for the owner's identity, and a bundle that
// claims it under another key changes nothing; any key speaks for any other
// exporter.
TEST_F(ApplyTest, AnExporterNamedAsTheLocalIdentityNeedsTheLocalKey) {
    payload.identities = {identity(IdentityId::generate())};
    const SigningKey other = key_of(3);
    // The local identity is refused under the exporter's key and under another key, and accepted
    // under mine. exporter_id is accepted even under mine, because the check applies only to the
    // local identity.
    const struct {
        IdentityId exporting;
        const SigningKey& signed_with;
        bool accepted;
    } cases[] = {
        {me, exporter, false},
        {me, other, false},
        {me, mine, true},
        {exporter_id, mine, true},
    };
    for (const auto& c : cases) {
        payload.exporting_identity = c.exporting;
        payload.revocations = {revocation(IdentityId::generate(), c.exporting, c.signed_with)};
        graph::TrustGraph changed;
        // Each case gets a fresh graph, so a refusal can be compared with an empty one.
        const auto applied = apply(changed, payload, c.signed_with.verifying_key(), me, mine.verifying_key(), kNow);
        EXPECT_EQ(applied.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(applied->revocations_applied, 1u);
        } else {
            EXPECT_EQ(applied.error().message(),
                      "bundle claims this store's own identity as its exporter but is signed with another key");
            // The refusal comes before any pass: the graph is still empty even though the payload
            // carried an identity.
            EXPECT_EQ(changed, graph::TrustGraph{});
        }
    }
}

TEST_F(ApplyTest, SummaryJsonValue) {
    // An empty payload gives zeros and an empty list. Keys come out in ascending order, not
    // declared order.
    EXPECT_EQ(selvarind::json::write_compact(selvarind::json::to_value(apply_ok())),
              R"({"contacts_added":0,"introductions_stored":0,"revocations_applied":0,"revocations_needing_keys":[]})");
    const RevocationId id = *RevocationId::parse("89abcdef-0123-4567-89ab-cdef01234567");
    // Aggregate order: contacts_added 3, revocations_applied 2, the list, introductions_stored 1.
    // The JSON puts introductions_stored before revocations_applied because keys are sorted.
    const ImportSummary summary{3, 2, {id}, 1};
    EXPECT_EQ(selvarind::json::write_compact(selvarind::json::to_value(summary)),
              R"({"contacts_added":3,"introductions_stored":1,"revocations_applied":2,)"
              R"("revocations_needing_keys":["89abcdef-0123-4567-89ab-cdef01234567"]})");
}

}  // namespace
}  // namespace brivanholt::bundle
