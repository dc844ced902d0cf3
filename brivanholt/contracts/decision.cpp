/*
 * Renders a TrustDecision two ways, as a JSON object and as a one-line debug string. Both take
 * allow or deny from allowed(), so whether a reason is present is the only thing that picks the
 * label.
 */
#include "brivanholt/contracts/decision.hpp"

#include "selvarind/json/record.hpp"

namespace brivanholt::contracts {

json::Value to_value(const TrustDecision& decision) {
    json::Object object{{"decision", decision.allowed() ? "allow" : "deny"},
                        {"subject", decision.subject.to_string()},
                        {"risk", json::to_value(decision.risk)}};
    // An allowed decision holds no reason, so its object has just the three keys decision, subject
    // and risk.
    if (decision.reason) object.emplace("reason", json::to_value(*decision.reason));
    return object;
}

std::string debug_text(const TrustDecision& decision) {
    std::string text = decision.allowed() ? "Allow" : "Deny";
    text += " { subject: " + selvarind::contracts::identity_id_debug(decision.subject);
    text += ", risk: " + std::string(display_name(decision.risk));
    if (decision.reason) text += ", reason: " + std::string(display_name(*decision.reason));
    return text + " }";
}

}  // namespace brivanholt::contracts
