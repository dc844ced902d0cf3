/*
 * Builds each kind of graph error with the one payload its message needs, and renders that
 * message. Each factory stores its payload in the variant alternative that message later reads
 * with std::get, so a factory and its switch case must agree on the type. The two signature kinds
 * carry an empty payload.
 */
#include "brivanholt/graph/graph_error.hpp"

namespace brivanholt::graph {

GraphError GraphError::unknown_contact(contracts::ContactId id) { return {Kind::UnknownContact, id}; }
GraphError GraphError::unknown_identity(selvarind::contracts::IdentityId id) { return {Kind::UnknownIdentity, id}; }
GraphError GraphError::terminal_state(contracts::ContactTrustState state) { return {Kind::TerminalState, state}; }
GraphError GraphError::no_pending_key_change(contracts::KeyChangeId id) { return {Kind::NoPendingKeyChange, id}; }
GraphError GraphError::revocation_signature_invalid() { return {Kind::RevocationSignatureInvalid, {}}; }
GraphError GraphError::introduction_signature_invalid() { return {Kind::IntroductionSignatureInvalid, {}}; }
GraphError GraphError::introduction_expired(std::string expired_at) {
    return {Kind::IntroductionExpired, std::move(expired_at)};
}
GraphError GraphError::introduction_misaddressed(selvarind::contracts::IdentityId recipient) {
    return {Kind::IntroductionMisaddressed, recipient};
}
GraphError GraphError::crypto(std::string text) { return {Kind::Crypto, std::move(text)}; }

std::string GraphError::message() const {
    using selvarind::contracts::IdentityId;
    switch (kind_) {
        case Kind::UnknownContact:
            // std::get throws if the payload holds another alternative, which is why each factory
            // pairs its kind with the matching alternative.
            return "unknown contact " + std::get<contracts::ContactId>(payload_).to_string();
        case Kind::UnknownIdentity:
            return "unknown identity " + std::get<IdentityId>(payload_).to_string();
        case Kind::TerminalState:
            // The state appears by its display name, for example "contact is in terminal state
            // Blocked and cannot change".
            return "contact is in terminal state " +
                   std::string(contracts::display_name(std::get<contracts::ContactTrustState>(payload_))) +
                   " and cannot change";
        case Kind::NoPendingKeyChange:
            return "no key change is pending under review id " +
                   std::get<contracts::KeyChangeId>(payload_).to_string();
        case Kind::RevocationSignatureInvalid:
            // The em dash is written as a universal character name; the revocation tests compare
            // against the same escape.
            return "revocation signature invalid \u2014 record rejected";
        case Kind::IntroductionSignatureInvalid:
            return "introduction proof signature invalid \u2014 proof rejected";
        case Kind::IntroductionExpired:
            return "introduction proof expired at " + std::get<std::string>(payload_);
        case Kind::IntroductionMisaddressed:
            return "introduction proof is addressed to " + std::get<IdentityId>(payload_).to_string() +
                   ", not this identity";
        case Kind::Crypto:
            return "crypto: " + std::get<std::string>(payload_);
    }
    // Reached only for a kind value outside the enumerators, and gives an empty message.
    return {};
}

}  // namespace brivanholt::graph
