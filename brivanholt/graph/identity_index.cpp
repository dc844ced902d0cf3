/*
 * Keeps, for each identity, the sorted keys of the contacts that carry it. The lists are built
 * from one walk of the graph and kept sorted as contacts are added.
 */
#include "brivanholt/graph/identity_index.hpp"

#include <algorithm>

#include "brivanholt/graph/trust_graph.hpp"

namespace brivanholt::graph {

IdentityIndex::IdentityIndex(const TrustGraph& graph) {
    // The walk in key order leaves every list sorted.
    for (const auto& [key, record] : graph.contacts) contacts_[record.identity.identity_id].push_back(key);
}

void IdentityIndex::add(const IdentityId& identity, const ContactId& contact) {
    std::vector<ContactId>& list = contacts_[identity];
    // upper_bound puts a duplicate key after its equal, keeping the list ascending as contacts_of
    // promises.
    list.insert(std::upper_bound(list.begin(), list.end(), contact), contact);
}

std::span<const ContactId> IdentityIndex::contacts_of(const IdentityId& identity) const {
    auto it = contacts_.find(identity);
    if (it == contacts_.end()) return {};
    return it->second;
}

}  // namespace brivanholt::graph
