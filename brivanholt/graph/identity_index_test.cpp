/*
 * Checks the identity index against a plain walk over the graph's contacts, both for lookups and
 * for a revocation imported through the index. The walk is the reference, so any difference in
 * order or membership fails.
 */
#include "brivanholt/graph/identity_index.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "brivanholt/graph/trust_graph.hpp"

namespace brivanholt::graph {
namespace {

using namespace brivanholt::contracts;
using selvarind::crypto::SigningKey;

const Timestamp kAdded = Timestamp::from_unix(1'700'000'000);

IdentityReference identity(const IdentityId& id) {
    IdentityReference reference;
    reference.identity_id = id;
    reference.created_at = kAdded;
    reference.updated_at = kAdded;
    return reference;
}

// What the index must give: the walk over every contact in key order.
std::vector<ContactId> walk(const TrustGraph& graph, const IdentityId& id) {
    std::vector<ContactId> found;
    for (const auto& [key, record] : graph.contacts)
        if (record.identity.identity_id == id) found.push_back(key);
    return found;
}

// Three identities, the first carried by several contacts, some added after
// the index was built; the index answers like the walk throughout.
TEST(IdentityIndex, AnswersLikeTheWalkAsContactsAreAdded) {
    const std::array<IdentityId, 3> ids{IdentityId::generate(), IdentityId::generate(), IdentityId::generate()};
    TrustGraph graph;
    // Four contacts alternate between the first two identities before the index exists; the third
    // identity has no contact yet.
    for (int i = 0; i < 4; ++i) graph.add_contact(identity(ids[i % 2]), std::nullopt, kAdded);
    IdentityIndex index(graph);
    // Six more contacts cycle through all three identities, and each is recorded as add_contact
    // returns its key, so the lists mix built and added entries.
    for (int i = 0; i < 6; ++i) {
        const IdentityId& id = ids[i % 3];
        index.add(id, graph.add_contact(identity(id), std::nullopt, kAdded));
    }
    for (const IdentityId& id : ids) {
        const auto found = index.contacts_of(id);
        EXPECT_EQ(std::vector<ContactId>(found.begin(), found.end()), walk(graph, id));
    }
    // An identity with no contact gets an empty span rather than an error.
    EXPECT_TRUE(index.contacts_of(IdentityId::generate()).empty());
}

// Importing through the index changes the graph exactly as the walk does.
TEST(IdentityIndex, ImportedRevocationsReachTheSameContacts) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(5);
    const SigningKey author = SigningKey::from_bytes(seed);
    const std::array<IdentityId, 2> ids{IdentityId::generate(), IdentityId::generate()};
    TrustGraph graph;
    // Five contacts alternate, giving the first identity three contacts before the index and a
    // fourth added after it, hence the count of 4 below.
    for (int i = 0; i < 5; ++i) graph.add_contact(identity(ids[i % 2]), std::nullopt, kAdded);
    IdentityIndex index(graph);
    index.add(ids[0], graph.add_contact(identity(ids[0]), std::nullopt, kAdded));

    TrustGraph origin;
    // The revocation is signed by author in a separate graph, so the target receives it as a
    // foreign record.
    auto id = origin.create_revocation(RevocationSubject::identity, ids[0].to_string(), "lost", IdentityId{},
                                       author, Timestamp::from_unix(1'700'000'500));
    ASSERT_TRUE(id);
    const RevocationRecord record = origin.revocations.at(*id);

    // This copy imports without the index, and its result is the one to compare against.
    TrustGraph walked = graph;
    ASSERT_TRUE(walked.import_revocation(record, author.verifying_key()));
    ASSERT_TRUE(graph.import_revocation(record, author.verifying_key(), index));
    EXPECT_EQ(graph, walked);
    EXPECT_EQ(walk(graph, ids[0]).size(), 4u);
    for (const ContactId& contact : walk(graph, ids[0]))
        EXPECT_EQ(graph.contacts.at(contact).trust_state, ContactTrustState::revoked);
}

}  // namespace
}  // namespace brivanholt::graph
