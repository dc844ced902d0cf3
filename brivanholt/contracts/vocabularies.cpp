#include "brivanholt/contracts/vocabularies.hpp"

namespace brivanholt::contracts {

std::string_view display_name(ContactTrustState state) {
    static constexpr std::array<std::string_view, 8> kNames{
        "Unknown", "Unverified", "Trusted", "HighTrust", "Restricted", "KeyChanged", "Blocked", "Revoked",
    };
    return kNames[static_cast<std::size_t>(state)];
}

std::string_view display_name(KeyChangeDecision decision) {
    return decision == KeyChangeDecision::accepted ? "Accepted" : "Rejected";
}

}  // namespace brivanholt::contracts
