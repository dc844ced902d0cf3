#pragma once
// Merging a verified bundle payload into the local trust graph.
#include <cstdint>
#include <expected>
#include <vector>

#include "brivanholt/bundle/bundle.hpp"
#include "brivanholt/bundle/bundle_error.hpp"
#include "brivanholt/contracts/ids.hpp"
#include "brivanholt/graph/trust_graph.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/json/record.hpp"

namespace brivanholt::bundle {

// What an application changed. Written only as a JSON value, whose keys come
// out in ascending order.
struct ImportSummary {
    std::uint64_t contacts_added = 0;
    std::uint64_t revocations_applied = 0;
    // New revocations by others than the exporter, in payload order; not stored.
    std::vector<contracts::RevocationId> revocations_needing_keys;
    std::uint64_t introductions_stored = 0;

    bool operator==(const ImportSummary&) const = default;
};

constexpr auto json_record(selvarind::json::type_tag<ImportSummary>) {
    namespace json = selvarind::json;
    using S = ImportSummary;
    return json::record("ImportSummary", json::Absent::null, json::required("contacts_added", &S::contacts_added),
                        json::required("revocations_applied", &S::revocations_applied),
                        json::required("revocations_needing_keys", &S::revocations_needing_keys),
                        json::required("introductions_stored", &S::introductions_stored));
}

// A payload that names the local identity as its exporter speaks for this
// store's owner: it is refused (BundleError::OwnerKeyMismatch, nothing
// changed) unless `verifying_key` is the owner's own `local_key`. Under
// another key it could bring revocations "by" the owner that no key of the
// owner signed, and every later export of this store would carry them.
// Then three passes over the payload, each in list order:
// 1. identities the graph holds no contact for become new unverified,
//    self-asserted contacts (a repeated identity finds the first one added);
// 2. revocations not stored yet: the exporter's own are imported under
//    `verifying_key`, stopping at the first that fails (BundleError::Graph,
//    the graph keeping what was done before it); the others are listed;
// 3. introductions addressed to `local_identity`, not stored yet and not
//    expired at `now` are stored.
// Runs in O(n log n) for n identities, revocations and contacts: contacts are
// found by identity through an index kept for the duration of the call.
std::expected<ImportSummary, BundleError> apply(graph::TrustGraph& graph, const BundlePayload& payload,
                                                const selvarind::crypto::VerifyingKey& verifying_key,
                                                const IdentityId& local_identity,
                                                const selvarind::crypto::VerifyingKey& local_key, const Timestamp& now);

}  // namespace brivanholt::bundle
