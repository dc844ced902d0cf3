/*
 * Merges a bundle payload into a trust graph in three passes that share one IdentityIndex built
 * from the graph at the start. add_identities adds contacts and records each in the index, so
 * import_revocations, which gets the same index, also sees contacts added by this bundle.
 * store_introductions then keeps those addressed to the local identity. apply first refuses a
 * payload that names the local identity under a key other than local_key, and the summary counts
 * what each pass did.
 */
#include "brivanholt/bundle/apply.hpp"

#include "brivanholt/graph/identity_index.hpp"

namespace brivanholt::bundle {

namespace {

using graph::IdentityIndex;
using graph::TrustGraph;

// Whatever the exporter thought of an identity, it arrives unverified.
void add_identities(TrustGraph& graph, IdentityIndex& index, const BundlePayload& payload, const Timestamp& now,
                    ImportSummary& summary) {
    for (const auto& identity : payload.identities) {
        // Looks the identity up in the index, not the graph. Because each new contact is indexed
        // right away, a repeated identity in the payload finds the first one; without index.add
        // the repeat would add a second contact.
        if (!index.contacts_of(identity.identity_id).empty()) continue;
        auto copy = identity;
        copy.verification_state = selvarind::identity::VerificationState::unverified;
        copy.trust_source = selvarind::identity::TrustSource::self_asserted;
        // The contact is created at now, with no display label.
        const contracts::ContactId contact = graph.add_contact(std::move(copy), std::nullopt, now);
        index.add(identity.identity_id, contact);
        ++summary.contacts_added;
    }
}

std::expected<void, BundleError> import_revocations(TrustGraph& graph, const IdentityIndex& index,
                                                    const BundlePayload& payload,
                                                    const selvarind::crypto::VerifyingKey& verifying_key,
                                                    ImportSummary& summary) {
    for (const auto& revocation : payload.revocations) {
        // A revocation already stored is skipped by id, whatever its other fields now say.
        if (graph.revocations.contains(revocation.revocation_id)) continue;
        // Only the exporter's key is at hand to check a signature with.
        if (revocation.created_by != payload.exporting_identity) {
            summary.revocations_needing_keys.push_back(revocation.revocation_id);
            continue;
        }
        auto imported = graph.import_revocation(revocation, verifying_key, index);
        // Returning here leaves the new contacts and the earlier revocations in the graph, and the
        // introductions pass never runs.
        if (!imported) return std::unexpected(BundleError::graph(std::move(imported.error())));
        ++summary.revocations_applied;
    }
    return {};
}

void store_introductions(TrustGraph& graph, const BundlePayload& payload, const IdentityId& local_identity,
                         const Timestamp& now, ImportSummary& summary) {
    for (const auto& introduction : payload.introductions) {
        if (introduction.recipient_identity != local_identity) continue;
        if (graph.introductions.contains(introduction.introduction_id)) continue;
        // is_after is strict, so an introduction expiring exactly at now is still stored.
        if (now.is_after(introduction.expires_at)) continue;
        graph.introductions.emplace(introduction.introduction_id, introduction);
        ++summary.introductions_stored;
    }
}

}  // namespace

std::expected<ImportSummary, BundleError> apply(TrustGraph& graph, const BundlePayload& payload,
                                                const selvarind::crypto::VerifyingKey& verifying_key,
                                                const IdentityId& local_identity,
                                                const selvarind::crypto::VerifyingKey& local_key, const Timestamp& now) {
    // The key is checked only when the exporter is the local identity. Any other exporter id is
    // accepted under whatever key was given.
    if (payload.exporting_identity == local_identity && verifying_key != local_key)
        return std::unexpected(BundleError::owner_key_mismatch());
    ImportSummary summary;
    IdentityIndex index(graph);
    add_identities(graph, index, payload, now, summary);
    if (auto imported = import_revocations(graph, index, payload, verifying_key, summary); !imported)
        return std::unexpected(std::move(imported.error()));
    store_introductions(graph, payload, local_identity, now, summary);
    return summary;
}

}  // namespace brivanholt::bundle
