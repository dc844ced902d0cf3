/*
 * Pins the decision table of TrustGraph::decide: for each contact state and risk class, whether
 * the subject is allowed and which deny reason it gets. It also fixes which contact wins when
 * several carry the same identity. Graphs are built directly through add_contact and the contacts
 * map.
 */
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <utility>

#include "brivanholt/graph/trust_graph.hpp"

namespace brivanholt::graph {
namespace {

using namespace brivanholt::contracts;

// A fixed subject, so every row and both contact orders query the same identity; the parse is
// dereferenced, so the text must stay a valid id.
const IdentityId kSubject = *IdentityId::parse("01234567-89ab-cdef-0123-456789abcdef");

// A graph whose only contact carries the subject in the given state, or no
// contact of it at all.
TrustGraph graph_with(std::optional<ContactTrustState> state) {
    TrustGraph graph;
    IdentityReference other;
    // An unrelated contact is always present, so the no-contact row tests matching by identity
    // rather than an empty graph.
    other.identity_id = IdentityId::generate();
    graph.add_contact(other, std::nullopt, Timestamp{});
    if (state) {
        IdentityReference subject;
        subject.identity_id = kSubject;
        // add_contact returns the new key, which is used to overwrite the trust state it gave.
        graph.contacts.at(graph.add_contact(subject, std::nullopt, Timestamp{})).trust_state = *state;
    }
    return graph;
}

TEST(Decide, EveryStateAtEveryRisk) {
    using S = ContactTrustState;
    using D = DenyReason;
    constexpr std::optional<D> kAllow;
    struct Row {
        std::optional<S> state;  // none: no contact carries the subject
        std::optional<D> low, standard, high;
    };
    // Read by row: unknown, unverified and key_changed contacts pass only at low risk; trusted and
    // high_trust pass at every risk; restricted, blocked and revoked deny even at low risk.
    const Row rows[] = {
        {std::nullopt, D::unknown_identity, D::unknown_identity, D::unknown_identity},
        {S::unknown, kAllow, D::not_verified, D::not_verified},
        {S::unverified, kAllow, D::not_verified, D::not_verified},
        {S::trusted, kAllow, kAllow, kAllow},
        {S::high_trust, kAllow, kAllow, kAllow},
        {S::restricted, D::restricted, D::restricted, D::restricted},
        {S::key_changed, kAllow, D::key_change_unreviewed, D::key_change_unreviewed},
        {S::blocked, D::blocked, D::blocked, D::blocked},
        {S::revoked, D::revoked, D::revoked, D::revoked},
    };
    for (const Row& row : rows) {
        const TrustGraph graph = graph_with(row.state);
        for (const auto& [risk, reason] :
             {std::pair{RiskClass::low, row.low}, {RiskClass::standard, row.standard}, {RiskClass::high, row.high}}) {
            const TrustDecision decision = graph.decide(kSubject, risk);
            SCOPED_TRACE(debug_text(decision));
            // The decision echoes the subject and the risk, and an empty reason means allowed.
            EXPECT_EQ(decision, (TrustDecision{kSubject, risk, reason}));
        }
    }
}

TEST(Decide, TheContactWithTheSmallestIdDecides) {
    using S = ContactTrustState;
    for (const auto& [smaller, larger, allowed] : {std::tuple{S::trusted, S::revoked, true},
                                                   std::tuple{S::revoked, S::trusted, false}}) {
        TrustGraph graph;
        ContactRecord contact;
        contact.identity.identity_id = kSubject;
        contact.trust_state = larger;
        // The larger key is inserted first, so insertion order cannot explain the outcome; only
        // key order can.
        graph.contacts[*ContactId::parse("ffffffff-0000-4000-8000-000000000000")] = contact;
        contact.trust_state = smaller;
        graph.contacts[*ContactId::parse("00000000-ffff-4000-8000-000000000000")] = contact;
        EXPECT_EQ(graph.decide(kSubject, RiskClass::high).allowed(), allowed);
    }
}

}  // namespace
}  // namespace brivanholt::graph
