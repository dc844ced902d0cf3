#pragma once
// Which contacts carry each identity, for a run of operations that would
// otherwise walk every contact for every lookup (applying a bundle of many
// identities and revocations). It belongs to its user, not to the graph: the
// user builds it from a graph and records each contact added afterwards.
#include <map>
#include <span>
#include <vector>

#include "brivanholt/contracts/ids.hpp"
#include "selvarind/contracts/ids.hpp"

namespace brivanholt::graph {

struct TrustGraph;

class IdentityIndex {
public:
    explicit IdentityIndex(const TrustGraph& graph);

    // A contact added to the graph since the index was built.
    void add(const selvarind::contracts::IdentityId& identity, const contracts::ContactId& contact);

    // The keys of the contacts carrying the identity, in ascending order: the
    // order of a walk over the graph's contacts.
    std::span<const contracts::ContactId> contacts_of(const selvarind::contracts::IdentityId& identity) const;

private:
    // An ordered map: identities come from received bundles, and no crafted
    // set of them can make a lookup slower than logarithmic.
    std::map<selvarind::contracts::IdentityId, std::vector<contracts::ContactId>> contacts_;
};

}  // namespace brivanholt::graph
