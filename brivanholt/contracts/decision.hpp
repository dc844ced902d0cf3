#pragma once
// The answer to "may this identity be trusted for an action of this risk?".
// A decision always echoes the subject and risk it was asked about; it
// denies exactly when it holds a reason.
#include <optional>
#include <string>

#include "brivanholt/contracts/vocabularies.hpp"
#include "selvarind/contracts/ids.hpp"
#include "selvarind/json/value.hpp"

namespace brivanholt::contracts {

struct TrustDecision {
    selvarind::contracts::IdentityId subject;
    RiskClass risk = RiskClass::standard;
    std::optional<DenyReason> reason;  // none: allowed

    static TrustDecision allow(const selvarind::contracts::IdentityId& subject, RiskClass risk) {
        return {subject, risk, std::nullopt};
    }
    static TrustDecision deny(const selvarind::contracts::IdentityId& subject, RiskClass risk, DenyReason reason) {
        return {subject, risk, reason};
    }
    bool allowed() const { return !reason.has_value(); }

    bool operator==(const TrustDecision&) const = default;
};

// {"decision": "allow" or "deny", "subject": full id text, "risk": its name,
// and for a deny "reason": its name}; the object keeps its keys sorted.
selvarind::json::Value to_value(const TrustDecision& decision);

// One line, e.g. "Deny { subject: IdentityId(01234567…), risk: High, reason: NotVerified }".
std::string debug_text(const TrustDecision& decision);

}  // namespace brivanholt::contracts
