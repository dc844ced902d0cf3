/*
 * Tests the TrustGraph operations on small hand-built graphs. The OneContact fixture files a
 * single contact whose trust state is written directly and whose verification traces are all set,
 * so every kept or cleared field is visible. A table runs every starting state against every
 * ceremony result and key-change decision through fire. Each failure path compares the graph with
 * an untouched copy using operator==. Further tests pin the identity's verification changes by
 * ceremony method and the exact error messages.
 */
#include "brivanholt/graph/trust_graph.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brivanholt::graph {
namespace {

using namespace brivanholt::contracts;
using selvarind::crypto::hash::HashAlgorithm;
using selvarind::identity::IdentityKind;
using selvarind::identity::TrustSource;
using selvarind::identity::VerificationState;

// The parse is dereferenced without a check, so every literal passed in must parse.
template <class Id>
Id id_of(const char* text) {
    return *Id::parse(text);
}

// Distinct fill bytes keep the hashes apart: 0x11 is the fixture's stored and old fingerprint,
// 0x22 the new fingerprint of a key change, and 0x33 the ceremony evidence.
ContentHash hash_of(std::uint8_t fill) {
    ContentHash::Digest digest{};
    digest.fill(fill);
    return ContentHash(HashAlgorithm::Blake3, digest);
}

// Three ordered times: creation, an earlier verification 500 seconds later, and the time of the
// call under test 500 seconds after that.
const Timestamp kCreated = Timestamp::from_unix(1'700'000'000);
const Timestamp kEarlier = Timestamp::from_unix(1'700'000'500);
const Timestamp kNow = Timestamp::from_unix(1'700'001'000);

// Every call yields the same identity id and fields, so two results compare equal; trust_source
// starts as self_asserted, so a switch to user_confirmed is visible.
IdentityReference identity_with(VerificationState state) {
    IdentityReference identity;
    identity.identity_id = id_of<IdentityId>("01234567-89ab-cdef-0123-456789abcdef");
    identity.identity_kind = IdentityKind::contact;
    identity.verification_state = state;
    identity.trust_source = TrustSource::self_asserted;
    identity.created_at = kCreated;
    identity.updated_at = kCreated;
    return identity;
}

// A graph with one contact in the given state whose verification traces are
// all set, so that every field a transition should keep is visible.
struct OneContact {
    TrustGraph graph;
    ContactId id;

    // The trust state is written straight into the record, bypassing any transition, so any state,
    // blocked and revoked included, can be a starting row.
    explicit OneContact(ContactTrustState state, VerificationState verification = VerificationState::unverified) {
        id = graph.add_contact(identity_with(verification), std::nullopt, kCreated);
        ContactRecord& record = graph.contacts.at(id);
        record.trust_state = state;
        // The fingerprint and both timestamps are set, so a transition that clears or keeps each
        // one can be seen.
        record.verified_signing_fingerprint = hash_of(0x11);
        record.last_verified_at = kEarlier;
        record.key_changed_at = kEarlier;
    }
    const ContactRecord& record() const { return graph.contacts.at(id); }

    // The key change id is fixed, so a second call replaces the first through insert_or_assign
    // instead of adding one; a nullopt decision leaves the change pending.
    KeyChangeId add_key_change(std::optional<KeyChangeDecision> decision = std::nullopt) {
        KeyChangeRecord change;
        change.key_change_id = id_of<KeyChangeId>("22222222-2222-4222-8222-222222222222");
        change.contact_id = id;
        change.old_fingerprint = hash_of(0x11);
        change.new_fingerprint = hash_of(0x22);
        change.detected_at = kEarlier;
        change.decision = decision;
        graph.key_changes.insert_or_assign(change.key_change_id, change);
        return change.key_change_id;
    }
};

TEST(AddContact, FilesAnUnverifiedContactUnderAFreshId) {
    TrustGraph graph;
    Bytes label{1, 2, 3};
    ContactId first = graph.add_contact(identity_with(VerificationState::unverified), label, kNow);
    // The second call passes no label, which shows that a nullopt label is accepted.
    ContactId second = graph.add_contact(identity_with(VerificationState::unverified), std::nullopt, kNow);

    ASSERT_NE(first, second);
    ASSERT_EQ(graph.contacts.size(), 2u);
    const ContactRecord& record = graph.contacts.at(first);
    EXPECT_EQ(record.contract_version, 1);
    EXPECT_EQ(record.contact_id, first);
    EXPECT_EQ(record.trust_state, ContactTrustState::unverified);
    EXPECT_EQ(record.display_label_encrypted, label);
    EXPECT_EQ(record.identity, identity_with(VerificationState::unverified));
    // A new contact carries no verification traces, block time or notes.
    EXPECT_FALSE(record.verified_signing_fingerprint || record.last_verified_at || record.key_changed_at ||
                 record.blocked_at || record.notes_encrypted);
    EXPECT_EQ(record.created_at, kNow);
    EXPECT_EQ(record.updated_at, kNow);
    EXPECT_EQ(graph.contacts.at(second).trust_state, ContactTrustState::unverified);
}

TEST(Lookups, ContactByIdentityTakesTheSmallestContactId) {
    TrustGraph graph;
    ContactRecord record;
    record.identity = identity_with(VerificationState::unverified);
    // high is inserted first, so getting low back shows that the walk follows key order, not
    // insertion order.
    auto high = id_of<ContactId>("00000000-0000-0000-0000-00000000000b");
    auto low = id_of<ContactId>("00000000-0000-0000-0000-00000000000a");
    record.contact_id = high;
    graph.contacts[high] = record;
    record.contact_id = low;
    graph.contacts[low] = record;

    ASSERT_NE(graph.contact_by_identity(record.identity.identity_id), nullptr);
    EXPECT_EQ(graph.contact_by_identity(record.identity.identity_id)->contact_id, low);
    // Ids that are not filed find nothing, for both lookups.
    EXPECT_EQ(graph.contact_by_identity(IdentityId{}), nullptr);
    EXPECT_EQ(graph.contact(high)->contact_id, high);
    EXPECT_EQ(graph.contact(ContactId{}), nullptr);
}

// The contact state machine: one row per state before, one column per event;
// nullopt marks a ceremony refused for a terminal state.
enum class Event { match, mismatch, aborted, accepted, rejected };
// These are the table's columns in order; fire maps each one to a single call.
constexpr Event kEvents[] = {Event::match, Event::mismatch, Event::aborted, Event::accepted, Event::rejected};

struct Row {
    ContactTrustState before;
    std::optional<ContactTrustState> after[5];  // in the order of kEvents
};

// Marks a cell where the call must fail with the terminal-state error and leave the graph
// unchanged.
constexpr auto kRefused = std::nullopt;

// Each non-terminal row reads trusted, restricted and unchanged for the three ceremonies. The
// key-change columns read unverified and restricted in every row, blocked and revoked included,
// because review_key_change does not consult the trust state.
std::vector<Row> state_machine() {
    using S = ContactTrustState;
    return {
        //                  match       mismatch       aborted          accepted       rejected
        {S::unknown,       {S::trusted, S::restricted, S::unknown,      S::unverified, S::restricted}},
        {S::unverified,    {S::trusted, S::restricted, S::unverified,   S::unverified, S::restricted}},
        {S::trusted,       {S::trusted, S::restricted, S::trusted,      S::unverified, S::restricted}},
        {S::high_trust,    {S::trusted, S::restricted, S::high_trust,   S::unverified, S::restricted}},
        {S::restricted,    {S::trusted, S::restricted, S::restricted,   S::unverified, S::restricted}},
        {S::key_changed,   {S::trusted, S::restricted, S::key_changed,  S::unverified, S::restricted}},
        {S::blocked,       {kRefused,   kRefused,      kRefused,        S::unverified, S::restricted}},
        {S::revoked,       {kRefused,   kRefused,      kRefused,        S::unverified, S::restricted}},
    };
}

std::expected<void, GraphError> fire(OneContact& fixture, Event event) {
    auto ceremony = [&](CeremonyResult result) -> std::expected<void, GraphError> {
        // Every ceremony uses qr_scan with 0x33 evidence; only whether an id came back matters
        // here.
        auto id = fixture.graph.record_ceremony(fixture.id, CeremonyMethod::qr_scan, result, hash_of(0x33), kNow);
        if (!id) return std::unexpected(id.error());
        return {};
    };
    switch (event) {
        case Event::match: return ceremony(CeremonyResult::match);
        case Event::mismatch: return ceremony(CeremonyResult::mismatch);
        case Event::aborted: return ceremony(CeremonyResult::aborted);
        case Event::accepted:
            // Each key-change event first files a pending change for the fixture's contact, then
            // reviews it.
            return fixture.graph.review_key_change(fixture.add_key_change(), KeyChangeDecision::accepted, kNow);
        case Event::rejected:
            return fixture.graph.review_key_change(fixture.add_key_change(), KeyChangeDecision::rejected, kNow);
    }
    // Not reached for the listed events.
    return {};
}

TEST(ContactStateMachine, EveryStateUnderEveryEvent) {
    for (const Row& row : state_machine()) {
        for (std::size_t column = 0; column < std::size(kEvents); ++column) {
            const Event event = kEvents[column];
            const auto& after = row.after[column];
            SCOPED_TRACE(std::string(display_name(row.before)) + " under event " + std::to_string(column));
            // Each cell gets a fresh fixture, so one cell's changes never carry into the next.
            OneContact fixture(row.before);
            // The copy is compared with the graph through operator== after a refused call.
            const TrustGraph untouched = fixture.graph;
            // The first three columns are ceremonies, and only they append to the ceremony log.
            const bool ceremony = column < 3;

            auto outcome = fire(fixture, event);

            if (!after) {
                ASSERT_FALSE(outcome);
                EXPECT_EQ(outcome.error().message(), "contact is in terminal state " +
                                                         std::string(display_name(row.before)) + " and cannot change");
                // A refused ceremony leaves the whole graph equal to the copy, with no ceremony
                // appended.
                EXPECT_EQ(fixture.graph, untouched);
                continue;
            }
            ASSERT_TRUE(outcome) << outcome.error().message();
            EXPECT_EQ(fixture.record().trust_state, *after);
            EXPECT_EQ(fixture.record().updated_at, kNow);
            EXPECT_EQ(fixture.graph.ceremonies.size(), ceremony ? 1u : 0u);
        }
    }
}

TEST(RecordCeremony, MatchSetsTheVerificationTraces) {
    // Starting from key_changed shows that a match clears key_changed_at and replaces the 0x11
    // fingerprint with the 0x33 evidence.
    OneContact fixture(ContactTrustState::key_changed);
    auto id = fixture.graph.record_ceremony(fixture.id, CeremonyMethod::safety_number_comparison,
                                            CeremonyResult::match, hash_of(0x33), kNow);
    ASSERT_TRUE(id);
    const ContactRecord& record = fixture.record();
    EXPECT_EQ(record.verified_signing_fingerprint, hash_of(0x33));
    EXPECT_EQ(record.last_verified_at, kNow);
    EXPECT_FALSE(record.key_changed_at);

    ASSERT_EQ(fixture.graph.ceremonies.size(), 1u);
    const CeremonyRecord& ceremony = fixture.graph.ceremonies.back();
    EXPECT_EQ(ceremony.ceremony_id, *id);
    EXPECT_EQ(ceremony.contract_version, 1);
    EXPECT_EQ(ceremony.local_identity.to_string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(ceremony.remote_identity, record.identity.identity_id);
    EXPECT_EQ(ceremony.method, CeremonyMethod::safety_number_comparison);
    EXPECT_EQ(ceremony.result, CeremonyResult::match);
    EXPECT_EQ(ceremony.performed_at, kNow);
    EXPECT_FALSE(ceremony.notes_encrypted);
    EXPECT_EQ(ceremony.evidence_hash, hash_of(0x33));
}

TEST(RecordCeremony, MismatchAndAbortedKeepTheVerificationTraces) {
    for (CeremonyResult result : {CeremonyResult::mismatch, CeremonyResult::aborted}) {
        OneContact fixture(ContactTrustState::trusted, VerificationState::unverified);
        // The expected record differs from the fixture's only in trust_state and updated_at:
        // mismatch restricts and aborted stays trusted, while the 0x11 fingerprint and kEarlier
        // survive.
        ContactRecord expected = fixture.record();
        expected.trust_state =
            result == CeremonyResult::mismatch ? ContactTrustState::restricted : ContactTrustState::trusted;
        expected.updated_at = kNow;

        ASSERT_TRUE(fixture.graph.record_ceremony(fixture.id, CeremonyMethod::qr_scan, result, hash_of(0x33), kNow));
        EXPECT_EQ(fixture.record(), expected);
        ASSERT_EQ(fixture.graph.ceremonies.size(), 1u);
        // Both results are still logged with their evidence.
        EXPECT_EQ(fixture.graph.ceremonies.back().evidence_hash, hash_of(0x33));
    }
}

// Verification state of the identity after a matching ceremony, by method and
// state before.
TEST(RecordCeremony, MatchingCeremonyMovesTheIdentityVerification) {
    using V = VerificationState;
    struct Case {
        V before;
        CeremonyMethod method;
        V after;
        bool changed;
    };
    // The rows cover each method from unverified, then switches between verified states in both
    // directions; compromised and revoked keep their state, source and updated_at while the
    // contact itself still becomes trusted.
    const Case cases[] = {
        {V::unverified, CeremonyMethod::qr_scan, V::device_verified, true},
        {V::unverified, CeremonyMethod::safety_number_comparison, V::device_verified, true},
        {V::unverified, CeremonyMethod::manual_fingerprint, V::locally_verified, true},
        {V::unverified, CeremonyMethod::printed_trust_card, V::locally_verified, true},
        {V::unverified, CeremonyMethod::trust_bundle_file, V::locally_verified, true},
        {V::certificate_verified, CeremonyMethod::manual_fingerprint, V::locally_verified, true},
        {V::trust_graph_verified, CeremonyMethod::qr_scan, V::device_verified, true},
        {V::device_verified, CeremonyMethod::manual_fingerprint, V::locally_verified, true},
        {V::locally_verified, CeremonyMethod::qr_scan, V::device_verified, true},
        {V::compromised, CeremonyMethod::qr_scan, V::compromised, false},
        {V::revoked, CeremonyMethod::manual_fingerprint, V::revoked, false},
    };
    for (const Case& c : cases) {
        // A numeric label built from the two enum values tells failing rows apart.
        SCOPED_TRACE(static_cast<int>(c.before) * 10 + static_cast<int>(c.method));
        OneContact fixture(ContactTrustState::unverified, c.before);
        ASSERT_TRUE(
            fixture.graph.record_ceremony(fixture.id, c.method, CeremonyResult::match, hash_of(0x33), kNow));
        const IdentityReference& identity = fixture.record().identity;
        EXPECT_EQ(fixture.record().trust_state, ContactTrustState::trusted);
        EXPECT_EQ(identity.verification_state, c.after);
        EXPECT_EQ(identity.trust_source, c.changed ? TrustSource::user_confirmed : TrustSource::self_asserted);
        // The identity's updated_at moves only when its verification changed; otherwise it stays
        // kCreated.
        EXPECT_EQ(identity.updated_at, c.changed ? kNow : kCreated);
    }
}

TEST(RecordCeremony, UnknownContactIsReportedBeforeAnyChange) {
    OneContact fixture(ContactTrustState::trusted);
    const TrustGraph untouched = fixture.graph;
    auto missing = id_of<ContactId>("fedcba98-7654-3210-fedc-ba9876543210");
    auto result = fixture.graph.record_ceremony(missing, CeremonyMethod::qr_scan, CeremonyResult::match,
                                                hash_of(0x33), kNow);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "unknown contact fedcba98-7654-3210-fedc-ba9876543210");
    // Comparing with the copy shows the error comes before any write and no ceremony is logged.
    EXPECT_EQ(fixture.graph, untouched);
}

TEST(ReviewKeyChange, AcceptedSetsTheNewFingerprintEvenOnARevokedContact) {
    // Both the contact and its identity start revoked. Accepting still moves trust to unverified
    // with fingerprint 0x22, while the identity stays revoked and key_changed_at stays kEarlier.
    OneContact fixture(ContactTrustState::revoked, VerificationState::revoked);
    ContactRecord expected = fixture.record();
    KeyChangeId change = fixture.add_key_change();

    ASSERT_TRUE(fixture.graph.review_key_change(change, KeyChangeDecision::accepted, kNow));

    expected.trust_state = ContactTrustState::unverified;
    expected.verified_signing_fingerprint = hash_of(0x22);
    expected.last_verified_at.reset();
    expected.updated_at = kNow;
    EXPECT_EQ(fixture.record(), expected);  // key_changed_at and identity kept
    const KeyChangeRecord& record = fixture.graph.key_changes.at(change);
    EXPECT_EQ(record.decision, KeyChangeDecision::accepted);
    EXPECT_EQ(record.decided_at, kNow);
}

TEST(ReviewKeyChange, RejectedOnlyRestricts) {
    OneContact fixture(ContactTrustState::trusted);
    ContactRecord expected = fixture.record();
    // Rejecting changes only trust_state and updated_at; the fingerprint and last_verified_at are
    // kept.
    ASSERT_TRUE(fixture.graph.review_key_change(fixture.add_key_change(), KeyChangeDecision::rejected, kNow));
    expected.trust_state = ContactTrustState::restricted;
    expected.updated_at = kNow;
    EXPECT_EQ(fixture.record(), expected);
}

TEST(ReviewKeyChange, OnlyAPendingChangeIsReviewed) {
    const char* kText = "22222222-2222-4222-8222-222222222222";
    const std::string kMessage = std::string("no key change is pending under review id ") + kText;
    struct Case {
        const char* name;
        bool present;
        std::optional<KeyChangeDecision> decision;
    };
    // A missing change and one already accepted or rejected all give the same message. Each case
    // reviews with accepted, showing that an earlier rejected decision is not overwritten.
    const Case cases[] = {
        {"missing", false, std::nullopt},
        {"accepted", true, KeyChangeDecision::accepted},
        {"rejected", true, KeyChangeDecision::rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneContact fixture(ContactTrustState::trusted);
        if (c.present) fixture.add_key_change(c.decision);
        const TrustGraph untouched = fixture.graph;
        auto result = fixture.graph.review_key_change(id_of<KeyChangeId>(kText), KeyChangeDecision::accepted, kNow);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), kMessage);
        EXPECT_EQ(fixture.graph, untouched);
    }
}

TEST(ReviewKeyChange, UnknownContactFailsAfterTheDecisionIsWritten) {
    OneContact fixture(ContactTrustState::trusted);
    KeyChangeId change = fixture.add_key_change();
    auto orphan = id_of<ContactId>("33333333-3333-4333-8333-333333333333");
    // The change is pointed at a contact id that is not in the graph.
    fixture.graph.key_changes.at(change).contact_id = orphan;
    const ContactRecord contact = fixture.record();

    auto first = fixture.graph.review_key_change(change, KeyChangeDecision::rejected, kNow);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "unknown contact 33333333-3333-4333-8333-333333333333");
    // The failed call still wrote decision and decided_at, while the contact record stays
    // untouched.
    EXPECT_EQ(fixture.graph.key_changes.at(change).decision, KeyChangeDecision::rejected);
    EXPECT_EQ(fixture.graph.key_changes.at(change).decided_at, kNow);
    EXPECT_EQ(fixture.record(), contact);

    // The change is no longer pending, so a second review fails with NoPendingKeyChange before
    // reaching the contact lookup.
    auto second = fixture.graph.review_key_change(change, KeyChangeDecision::accepted, kNow);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), GraphError::Kind::NoPendingKeyChange);
}

TEST(GraphError, Messages) {
    auto identity = id_of<IdentityId>("01234567-89ab-cdef-0123-456789abcdef");
    const std::pair<GraphError, std::string> cases[] = {
        {GraphError::unknown_identity(identity), "unknown identity 01234567-89ab-cdef-0123-456789abcdef"},
        {GraphError::terminal_state(ContactTrustState::blocked),
         "contact is in terminal state Blocked and cannot change"},
        {GraphError::revocation_signature_invalid(), "revocation signature invalid \u2014 record rejected"},
        {GraphError::introduction_signature_invalid(), "introduction proof signature invalid \u2014 proof rejected"},
        {GraphError::introduction_expired("2024-03-05T07:08:09Z"), "introduction proof expired at 2024-03-05T07:08:09Z"},
        {GraphError::introduction_misaddressed(identity),
         "introduction proof is addressed to 01234567-89ab-cdef-0123-456789abcdef, not this identity"},
        {GraphError::crypto("canonical serialization failed: x"), "crypto: canonical serialization failed: x"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

}  // namespace
}  // namespace brivanholt::graph
