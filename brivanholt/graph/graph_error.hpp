/*
 * Declares the graph error: a kind plus a variant payload, built only through the named static
 * factories because the constructor is private. Equality compares both the kind and the payload,
 * so two errors of the same kind with different ids are unequal.
 */
#pragma once
// The error of every trust-graph operation. It carries its payload only to
// render its message; callers turn it into text at once.
#include <string>
#include <variant>

#include "brivanholt/contracts/ids.hpp"
#include "brivanholt/contracts/vocabularies.hpp"
#include "selvarind/contracts/ids.hpp"

namespace brivanholt::graph {

class GraphError {
public:
    // Tests match on the kind when the payload text is not of interest.
    enum class Kind {
        UnknownContact,
        UnknownIdentity,
        TerminalState,
        NoPendingKeyChange,
        RevocationSignatureInvalid,
        IntroductionSignatureInvalid,
        IntroductionExpired,
        IntroductionMisaddressed,
        Crypto,
    };

    static GraphError unknown_contact(contracts::ContactId id);
    static GraphError unknown_identity(selvarind::contracts::IdentityId id);
    static GraphError terminal_state(contracts::ContactTrustState state);
    static GraphError no_pending_key_change(contracts::KeyChangeId id);
    static GraphError revocation_signature_invalid();
    static GraphError introduction_signature_invalid();
    static GraphError introduction_expired(std::string expired_at);
    static GraphError introduction_misaddressed(selvarind::contracts::IdentityId recipient);
    static GraphError crypto(std::string text);

    Kind kind() const { return kind_; }
    std::string message() const;

    // Defaulted equality needs every payload alternative to be comparable.
    bool operator==(const GraphError&) const = default;

private:
    using Payload = std::variant<std::monostate, contracts::ContactId, selvarind::contracts::IdentityId,
                                 contracts::ContactTrustState, contracts::KeyChangeId, std::string>;
    // Private, so each kind can be paired only with the payload type its factory chooses.
    GraphError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace brivanholt::graph
