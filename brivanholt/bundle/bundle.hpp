#pragma once
// Trust bundles: the shareable part of one store's trust graph, signed with
// the exporting operator's Ed25519 key, and its verification on arrival.
// Nothing here reads a file or the clock: callers pass the keys, ids and
// instants in.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "brivanholt/bundle/bundle_error.hpp"
#include "brivanholt/contracts/records.hpp"
#include "brivanholt/graph/trust_graph.hpp"
#include "selvarind/contracts/ids.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/crypto/signed_envelope.hpp"
#include "selvarind/device/device_reference.hpp"
#include "selvarind/identity/identity_reference.hpp"
#include "selvarind/json/record.hpp"

namespace brivanholt::bundle {

using selvarind::contracts::DeviceId;
using selvarind::contracts::IdentityId;
using selvarind::contracts::KeyId;
using selvarind::contracts::Timestamp;

// The signed content. Contact records themselves (trust states, labels,
// notes), key changes, edges and the device-owner map never leave the store.
struct BundlePayload {
    std::uint16_t bundle_version = 1;
    IdentityId exporting_identity;
    DeviceId exporting_device;
    std::vector<selvarind::identity::IdentityReference> identities;  // one per contact, by contact id
    std::vector<selvarind::device::DeviceReference> devices;         // by device id
    std::vector<contracts::CeremonyRecord> ceremonies;               // in stored order
    std::vector<contracts::RevocationRecord> revocations;            // by revocation id
    std::vector<contracts::IntroductionProof> introductions;         // by introduction id

    bool operator==(const BundlePayload&) const = default;
};

constexpr auto json_record(selvarind::json::type_tag<BundlePayload>) {
    namespace json = selvarind::json;
    using P = BundlePayload;
    return json::record("BundlePayload", json::Absent::null,
                        json::required("bundle_version", &P::bundle_version),
                        json::required("exporting_identity", &P::exporting_identity),
                        json::required("exporting_device", &P::exporting_device),
                        json::required("identities", &P::identities), json::required("devices", &P::devices),
                        json::required("ceremonies", &P::ceremonies), json::required("revocations", &P::revocations),
                        json::required("introductions", &P::introductions));
}

// A bundle file holds one of these, written pretty.
using Bundle = selvarind::crypto::SignedEnvelope<BundlePayload>;

inline constexpr std::string_view kBundleContext = "brivanholt/trust-bundle/v1";
inline constexpr std::uint16_t kBundleVersion = 1;

// Signs the graph's shareable state under the context kBundleContext, with no
// previous hash. The graph is only read. (Named so because `export` is a
// C++ keyword.) Fails only with BundleError::Crypto.
std::expected<Bundle, BundleError> export_bundle(const graph::TrustGraph& graph, const IdentityId& exporting_identity,
                                                 const DeviceId& exporting_device,
                                                 const selvarind::crypto::SigningKey& signing_key, const KeyId& key_id,
                                                 const Timestamp& created_at,
                                                 const std::optional<Timestamp>& expires_at);

// Verifies the envelope against the exporter's key, then the payload's
// version, and hands out the payload inside the envelope. An expired bundle
// gives BundleError::Expired; every other failure of the envelope, whatever
// it was, BundleError::SignatureInvalid.
std::expected<const BundlePayload*, BundleError> open(const Bundle& bundle,
                                                      const selvarind::crypto::VerifyingKey& verifying_key,
                                                      const Timestamp& now);

}  // namespace brivanholt::bundle
