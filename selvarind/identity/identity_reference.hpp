/*
 * Declares three enumerations with parallel name arrays, json_names hooks that hand those arrays
 * to the json layer, and a json_record that fixes member order and which members are required.
 * Record order is the order of members in compact output and the order of elements in the array
 * form. Defaulted members may be missing or null on input and, under Absent::omitted, are left out
 * on output when empty.
 */
#pragma once
// One identity as the trust store knows it: its identifier, kind, how far it
// has been verified and on whose authority, and references to its keys (key
// identifiers, never key bytes).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "selvarind/contracts/ids.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/json/record.hpp"

namespace selvarind::identity {

// The names in kIdentityKindNames follow this order one for one.
enum class IdentityKind {
    local_user,
    tenant_administrator,
    device_owner,
    service_identity,
    organisation,
    federation_peer,
    emergency_contact,
    contact,
    anonymous_local,
};

// Declaration order is also the order in which verification states are
// compared: a later state is a stronger verification.
enum class VerificationState {
    unverified,
    locally_verified,
    device_verified,
    trust_graph_verified,
    certificate_verified,
    revoked,
    compromised,
};

// federation_peer also names an IdentityKind. Each field is read against its own enumeration, so
// the shared name does not clash.
enum class TrustSource {
    self_asserted,
    local_device,
    user_confirmed,
    trust_graph,
    certificate_authority,
    federation_peer,
    administrator,
};

// Each array lists names in enumerator order with one entry per enumerator: nine, seven and seven.
// A new enumerator needs its name at the same position.
inline constexpr std::array<std::string_view, 9> kIdentityKindNames{
    "local_user",   "tenant_administrator", "device_owner", "service_identity", "organisation",
    "federation_peer", "emergency_contact", "contact",      "anonymous_local",
};
inline constexpr std::array<std::string_view, 7> kVerificationStateNames{
    "unverified",           "locally_verified", "device_verified", "trust_graph_verified",
    "certificate_verified", "revoked",          "compromised",
};
inline constexpr std::array<std::string_view, 7> kTrustSourceNames{
    "self_asserted",   "local_device",  "user_confirmed", "trust_graph", "certificate_authority",
    "federation_peer", "administrator",
};

// These overloads let the json layer find each enumeration's names by type tag.
constexpr json::Names json_names(json::type_tag<IdentityKind>) { return kIdentityKindNames; }
constexpr json::Names json_names(json::type_tag<VerificationState>) { return kVerificationStateNames; }
constexpr json::Names json_names(json::type_tag<TrustSource>) { return kTrustSourceNames; }

// The enum defaults give a default-constructed record valid values. The tests fill every field
// before writing.
struct IdentityReference {
    contracts::IdentityId identity_id;
    IdentityKind identity_kind = IdentityKind::local_user;
    // These are encrypted bytes, written as an array of numbers, for example [0,1,255].
    std::optional<std::vector<std::uint8_t>> display_name_encrypted;  // opaque
    std::optional<contracts::KeyId> public_signing_key;
    std::optional<contracts::KeyId> public_exchange_key;
    VerificationState verification_state = VerificationState::unverified;
    TrustSource trust_source = TrustSource::self_asserted;
    contracts::Timestamp created_at;
    contracts::Timestamp updated_at;
    std::optional<contracts::Timestamp> revoked_at;

    bool operator==(const IdentityReference&) const = default;
};

// The ten entries give the array form its ten positions. Required members must be present. For
// example, kMinimal in the tests holds exactly the six required members.
constexpr auto json_record(json::type_tag<IdentityReference>) {
    using R = IdentityReference;
    return json::record("IdentityReference", json::Absent::omitted,
                        json::required("identity_id", &R::identity_id),
                        json::required("identity_kind", &R::identity_kind),
                        json::defaulted("display_name_encrypted", &R::display_name_encrypted),
                        json::defaulted("public_signing_key", &R::public_signing_key),
                        json::defaulted("public_exchange_key", &R::public_exchange_key),
                        json::required("verification_state", &R::verification_state),
                        json::required("trust_source", &R::trust_source),
                        json::required("created_at", &R::created_at),
                        json::required("updated_at", &R::updated_at),
                        json::defaulted("revoked_at", &R::revoked_at));
}

// The JSON name of each value ("local_user", ...).
std::string_view name(IdentityKind kind);
std::string_view name(VerificationState state);
std::string_view name(TrustSource source);

}  // namespace selvarind::identity
