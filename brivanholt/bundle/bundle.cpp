/*
 * Builds a signed trust bundle from a trust graph and opens one again. The helper shareable_state
 * copies the graph's shareable lists into a payload: map values come in each map's iteration order
 * and ceremonies in stored order. export_bundle signs that payload with the bundle context as its
 * only associated data. open verifies the envelope under the same context before it checks the
 * payload's version. Failures from the signing layer are turned into BundleError kinds.
 */
#include "brivanholt/bundle/bundle.hpp"

#include <string>
#include <utility>

namespace brivanholt::bundle {

namespace {

// Copies every mapped value in the map's iteration order, so positions in the result follow key
// order for an ordered map; reserving the map's size up front means the vector never regrows.
template <class Map>
auto values_of(const Map& map) {
    std::vector<typename Map::mapped_type> values;
    values.reserve(map.size());
    for (const auto& [key, value] : map) values.push_back(value);
    return values;
}

// Each contact contributes only its identity reference, so the payload gets exactly one identity
// per contact, in the contacts map's order.
BundlePayload shareable_state(const graph::TrustGraph& graph, const IdentityId& exporting_identity,
                              const DeviceId& exporting_device) {
    BundlePayload payload;
    payload.bundle_version = kBundleVersion;
    payload.exporting_identity = exporting_identity;
    payload.exporting_device = exporting_device;
    payload.identities.reserve(graph.contacts.size());
    for (const auto& [id, contact] : graph.contacts) payload.identities.push_back(contact.identity);
    payload.devices = values_of(graph.devices);
    payload.ceremonies = graph.ceremonies;
    payload.revocations = values_of(graph.revocations);
    payload.introductions = values_of(graph.introductions);
    return payload;
}

}  // namespace

std::expected<Bundle, BundleError> export_bundle(const graph::TrustGraph& graph, const IdentityId& exporting_identity,
                                                 const DeviceId& exporting_device,
                                                 const selvarind::crypto::SigningKey& signing_key, const KeyId& key_id,
                                                 const Timestamp& created_at,
                                                 const std::optional<Timestamp>& expires_at) {
    // The associated data is exactly one string, the context. open must pass the same list, or
    // verification fails; the previous hash is left empty.
    auto bundle = Bundle::sign(shareable_state(graph, exporting_identity, exporting_device), key_id, signing_key,
                               created_at, expires_at, {std::string(kBundleContext)}, std::nullopt);
    // The signing error's text is kept as the Crypto message.
    if (!bundle) return std::unexpected(BundleError::crypto(bundle.error().message()));
    return std::move(*bundle);
}

std::expected<const BundlePayload*, BundleError> open(const Bundle& bundle,
                                                      const selvarind::crypto::VerifyingKey& verifying_key,
                                                      const Timestamp& now) {
    // Verification covers the signature over the envelope and its associated data, and the expiry
    // against now.
    auto verified = bundle.verify(verifying_key, now, {std::string(kBundleContext)});
    if (!verified) {
        // Expiry is checked last, so an expired bundle is otherwise sound.
        if (verified.error().kind() == selvarind::error::CoreError::Kind::Expired && bundle.expires_at)
            return std::unexpected(BundleError::expired(bundle.expires_at->to_rfc3339()));
        // A wrong key, an altered field or a different context list all end up here as one kind.
        return std::unexpected(BundleError::signature_invalid());
    }
    // Only a signed version counts: an altered one was refused above.
    if (bundle.payload.bundle_version != kBundleVersion)
        return std::unexpected(BundleError::unsupported_format(bundle.payload.bundle_version, kBundleVersion));
    // A pointer into the caller's bundle, not a copy: it stays valid only while that bundle lives.
    return &bundle.payload;
}

}  // namespace brivanholt::bundle
