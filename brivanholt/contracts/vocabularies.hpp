#pragma once
// The closed vocabularies of the trust records. Each value is written by its
// snake_case name; only the contact state and the key-change decision have a
// display name, because only those two reach the operator.
#include <array>
#include <string_view>

#include "selvarind/json/record.hpp"

namespace brivanholt::contracts {

namespace json = selvarind::json;

enum class ContactTrustState {
    unknown,
    unverified,
    trusted,
    high_trust,
    restricted,
    key_changed,
    blocked,
    revoked,
};

enum class CeremonyMethod {
    qr_scan,
    safety_number_comparison,
    manual_fingerprint,
    printed_trust_card,
    trust_bundle_file,
};

enum class CeremonyResult {
    match,
    mismatch,
    aborted,
};

enum class KeyChangeDecision {
    accepted,
    rejected,
};

enum class RevocationSubject {
    identity,
    device,
    key,
    group,
    organisation,
    service,
    federation_peer,
    gateway,
};

enum class TrustEdgeType {
    verified,
    introduced,
    group_member,
    organisation_member,
    emergency_contact,
    service_operator,
};

inline constexpr std::array<std::string_view, 8> kContactTrustStateNames{
    "unknown", "unverified", "trusted", "high_trust", "restricted", "key_changed", "blocked", "revoked",
};
inline constexpr std::array<std::string_view, 5> kCeremonyMethodNames{
    "qr_scan", "safety_number_comparison", "manual_fingerprint", "printed_trust_card", "trust_bundle_file",
};
inline constexpr std::array<std::string_view, 3> kCeremonyResultNames{"match", "mismatch", "aborted"};
inline constexpr std::array<std::string_view, 2> kKeyChangeDecisionNames{"accepted", "rejected"};
inline constexpr std::array<std::string_view, 8> kRevocationSubjectNames{
    "identity", "device", "key", "group", "organisation", "service", "federation_peer", "gateway",
};
inline constexpr std::array<std::string_view, 6> kTrustEdgeTypeNames{
    "verified", "introduced", "group_member", "organisation_member", "emergency_contact", "service_operator",
};

constexpr json::Names json_names(json::type_tag<ContactTrustState>) { return kContactTrustStateNames; }
constexpr json::Names json_names(json::type_tag<CeremonyMethod>) { return kCeremonyMethodNames; }
constexpr json::Names json_names(json::type_tag<CeremonyResult>) { return kCeremonyResultNames; }
constexpr json::Names json_names(json::type_tag<KeyChangeDecision>) { return kKeyChangeDecisionNames; }
constexpr json::Names json_names(json::type_tag<RevocationSubject>) { return kRevocationSubjectNames; }
constexpr json::Names json_names(json::type_tag<TrustEdgeType>) { return kTrustEdgeTypeNames; }

// "HighTrust", "Revoked", ...
std::string_view display_name(ContactTrustState state);
// "Accepted" or "Rejected".
std::string_view display_name(KeyChangeDecision decision);

// Blocked and revoked contacts take no further ceremonies.
constexpr bool is_terminal(ContactTrustState state) {
    return state == ContactTrustState::blocked || state == ContactTrustState::revoked;
}

}  // namespace brivanholt::contracts
