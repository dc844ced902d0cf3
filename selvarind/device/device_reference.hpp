/*
 * Declares the device enums with their JSON name tables, and the DeviceReference record with its
 * JSON field layout. The json_names overloads tie each table to its enum, and json_record lists
 * the fields for reading and writing. The name functions expose the enum text outside JSON.
 */
#pragma once
// One device as the trust store knows it. Devices arrive only with stored
// data; the system changes their trust state but never creates them.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "selvarind/contracts/ids.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/json/record.hpp"

namespace selvarind::device {

// Only linux_os has a JSON name that differs from its enumerator; kPlatformNames writes it as
// linux.
enum class Platform { android, ios, linux_os, mac_os, windows, web, server, embedded, unknown };

enum class DeviceCapability {
    hardware_keystore,
    hardware_attestation,
    verified_boot,
    biometric_unlock,
    background_sync,
    push_wake,
    offline_operation,
    mesh_transport,
};

// The device's own state, distinct from a contact's trust state.
enum class TrustState { pending, trusted, restricted, lost, compromised, revoked };

// Each table lists names in enumerator order and has as many entries as its enum has enumerators:
// 9, 8 and 6. Adding or reordering an enumerator needs the same change here.
inline constexpr std::array<std::string_view, 9> kPlatformNames{
    "android", "ios", "linux", "mac_os", "windows", "web", "server", "embedded", "unknown",
};
inline constexpr std::array<std::string_view, 8> kDeviceCapabilityNames{
    "hardware_keystore", "hardware_attestation", "verified_boot",     "biometric_unlock",
    "background_sync",   "push_wake",            "offline_operation", "mesh_transport",
};
inline constexpr std::array<std::string_view, 6> kTrustStateNames{
    "pending", "trusted", "restricted", "lost", "compromised", "revoked",
};

constexpr json::Names json_names(json::type_tag<Platform>) { return kPlatformNames; }
constexpr json::Names json_names(json::type_tag<DeviceCapability>) { return kDeviceCapabilityNames; }
constexpr json::Names json_names(json::type_tag<TrustState>) { return kTrustStateNames; }

struct DeviceReference {
    contracts::DeviceId device_id;
    contracts::Pseudonym device_pseudonym;
    // These defaults hold only for a default-constructed value; platform and trust_state are
    // required in JSON.
    Platform platform = Platform::android;
    // std::set holds each capability at most once.
    std::set<DeviceCapability> product_capabilities;  // in declaration order
    std::optional<contracts::KeyId> public_signing_key;
    std::optional<contracts::KeyId> public_exchange_key;
    TrustState trust_state = TrustState::pending;
    std::optional<contracts::Timestamp> last_seen_at;
    std::optional<std::string> certificate_reference;
    std::optional<std::vector<std::uint8_t>> metadata_encrypted;  // opaque
    contracts::Timestamp enrolled_at;

    // Compares every member, the capability set and the encrypted bytes included.
    bool operator==(const DeviceReference&) const = default;
};

constexpr auto json_record(json::type_tag<DeviceReference>) {
    using R = DeviceReference;
    // device_id, device_pseudonym, platform, trust_state and enrolled_at are required. Every other
    // member is defaulted, and under Absent::omitted it may be missing from the input.
    return json::record("DeviceReference", json::Absent::omitted,
                        json::required("device_id", &R::device_id),
                        json::required("device_pseudonym", &R::device_pseudonym),
                        json::required("platform", &R::platform),
                        json::defaulted("product_capabilities", &R::product_capabilities),
                        json::defaulted("public_signing_key", &R::public_signing_key),
                        json::defaulted("public_exchange_key", &R::public_exchange_key),
                        json::required("trust_state", &R::trust_state),
                        json::defaulted("last_seen_at", &R::last_seen_at),
                        json::defaulted("certificate_reference", &R::certificate_reference),
                        json::defaulted("metadata_encrypted", &R::metadata_encrypted),
                        json::required("enrolled_at", &R::enrolled_at));
}

// The JSON name of each value ("android", "linux", ...).
std::string_view name(Platform platform);
std::string_view name(DeviceCapability capability);
std::string_view name(TrustState state);

}  // namespace selvarind::device
