#pragma once
// The closed vocabularies of the trust records and of trust decisions. Each
// value is written by its snake_case name; those that reach the operator also
// have an UpperCamelCase display name.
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

// The risk of the action a trust decision is asked about.
enum class RiskClass {
    low,
    standard,
    high,
};

// Why a trust decision denies. The last two are never produced.
enum class DenyReason {
    unknown_identity,
    not_verified,
    key_change_unreviewed,
    revoked,
    blocked,
    restricted,
    device_not_trusted,
    edge_expired,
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

inline constexpr std::array<std::string_view, 3> kRiskClassNames{"low", "standard", "high"};
inline constexpr std::array<std::string_view, 8> kDenyReasonNames{
    "unknown_identity", "not_verified", "key_change_unreviewed", "revoked",
    "blocked",          "restricted",   "device_not_trusted",    "edge_expired",
};

constexpr json::Names json_names(json::type_tag<ContactTrustState>) { return kContactTrustStateNames; }
constexpr json::Names json_names(json::type_tag<CeremonyMethod>) { return kCeremonyMethodNames; }
constexpr json::Names json_names(json::type_tag<CeremonyResult>) { return kCeremonyResultNames; }
constexpr json::Names json_names(json::type_tag<KeyChangeDecision>) { return kKeyChangeDecisionNames; }
constexpr json::Names json_names(json::type_tag<RevocationSubject>) { return kRevocationSubjectNames; }
constexpr json::Names json_names(json::type_tag<TrustEdgeType>) { return kTrustEdgeTypeNames; }
constexpr json::Names json_names(json::type_tag<RiskClass>) { return kRiskClassNames; }
constexpr json::Names json_names(json::type_tag<DenyReason>) { return kDenyReasonNames; }

// "HighTrust", "Revoked", ...
std::string_view display_name(ContactTrustState state);
// "Accepted" or "Rejected".
std::string_view display_name(KeyChangeDecision decision);
// "Low", "Standard" or "High".
std::string_view display_name(RiskClass risk);
// "UnknownIdentity", "NotVerified", ...
std::string_view display_name(DenyReason reason);

// Blocked and revoked contacts take no further ceremonies.
constexpr bool is_terminal(ContactTrustState state) {
    return state == ContactTrustState::blocked || state == ContactTrustState::revoked;
}

}  // namespace brivanholt::contracts
