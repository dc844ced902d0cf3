/*
 * Maps the operator-facing vocabularies to their UpperCamelCase display names. Each table is
 * indexed by the enumerator's underlying value, so its entries must stay in declaration order. The
 * key-change decision needs no table because it has only two values.
 */
#include "brivanholt/contracts/vocabularies.hpp"

namespace brivanholt::contracts {

std::string_view display_name(ContactTrustState state) {
    static constexpr std::array<std::string_view, 8> kNames{
        "Unknown", "Unverified", "Trusted", "HighTrust", "Restricted", "KeyChanged", "Blocked", "Revoked",
    };
    return kNames[static_cast<std::size_t>(state)];
}

std::string_view display_name(KeyChangeDecision decision) {
    // Any value other than accepted renders as Rejected.
    return decision == KeyChangeDecision::accepted ? "Accepted" : "Rejected";
}

std::string_view display_name(RiskClass risk) {
    static constexpr std::array<std::string_view, 3> kNames{"Low", "Standard", "High"};
    return kNames[static_cast<std::size_t>(risk)];
}

std::string_view display_name(DenyReason reason) {
    static constexpr std::array<std::string_view, 8> kNames{
        "UnknownIdentity", "NotVerified", "KeyChangeUnreviewed", "Revoked",
        "Blocked",         "Restricted",  "DeviceNotTrusted",    "EdgeExpired",
    };
    return kNames[static_cast<std::size_t>(reason)];
}

}  // namespace brivanholt::contracts
