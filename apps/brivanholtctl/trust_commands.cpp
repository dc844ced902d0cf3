// contact review-key-change, contact revoke and decide. The two that change
// trust refuse to go on without --yes; the words they take are compared byte
// for byte, because a near miss is more likely a mistake than an intent.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apps/brivanholtctl/commands.hpp"
#include "apps/brivanholtctl/contact_commands.hpp"
#include "apps/brivanholtctl/output.hpp"
#include "brivanholt/contracts/decision.hpp"
#include "brivanholt/contracts/vocabularies.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/json/record.hpp"

namespace brivanholtctl {

namespace {

namespace json = selvarind::json;
using brivanholt::contracts::KeyChangeDecision;
using brivanholt::contracts::RevocationId;
using brivanholt::contracts::RiskClass;
using brivanholt::graph::GraphError;
using selvarind::contracts::IdentityId;

// Exact byte comparison: "Accept" or " accept" gives nullopt, which the caller turns into an error
// quoting the text it was given.
std::optional<KeyChangeDecision> review_decision(std::string_view text) {
    if (text == "accept") return KeyChangeDecision::accepted;
    if (text == "reject") return KeyChangeDecision::rejected;
    return std::nullopt;
}

// The owner's signing key lives only for the signature; it wipes its seed
// when it goes out of scope, whichever way the call ends.
std::expected<RevocationId, GraphError> revoke_identity(CliState& state, const IdentityId& identity,
                                                        std::string reason, const Context& context) {
    const auto key = selvarind::crypto::SigningKey::from_bytes(state.owner_seed);
    // The subject is the identity's string form. The revocation is authored by the owner identity
    // and stamped with the command's time.
    return state.graph.create_revocation(brivanholt::contracts::RevocationSubject::identity, identity.to_string(),
                                         std::move(reason), state.owner_identity, key, context.now);
}

}  // namespace

// Steps run in order: --yes, parse the decision, change the graph, save, then print. A failure at
// any step returns before the output, so nothing is printed unless the change was saved.
CommandResult contact_review_key_change(const Context& context, CliState& state,
                                        const ContactCommand::ReviewKeyChange& args) {
    if (!context.cli.yes)
        return std::unexpected(std::string("reviewing a key change alters trust \u2014 re-run with --yes to confirm"));
    const auto decision = review_decision(args.decision);
    if (!decision) return std::unexpected("decision must be accept|reject, got " + args.decision);

    auto reviewed = state.graph.review_key_change(args.review, *decision, context.now);
    if (!reviewed) return std::unexpected(graph_error_text(std::move(reviewed.error())));
    // A failed save is returned as it stands. The confirmation below is printed only after the
    // store has been written.
    if (auto saved = save_changes(context, state); !saved) return saved;

    const std::string review = args.review.to_string();
    const std::string shown(display_name(*decision));
    emit(context.cli.json, json::Object{{"decision", shown}, {"review", review}},
         "key change " + review + " " + shown + " \u2014 re-verify to restore trust");
    return {};
}

// Follows the same order as the review: confirm, resolve the contact, change the graph, save, then
// print.
CommandResult contact_revoke(const Context& context, CliState& state, const ContactCommand::Revoke& args) {
    if (!context.cli.yes)
        return std::unexpected(std::string("revocation is terminal \u2014 re-run with --yes to confirm"));
    const auto* contact = state.graph.contact(args.contact);
    // An unknown contact is reported as GraphError::unknown_contact text, the same form as other
    // graph errors.
    if (!contact) return std::unexpected(graph_error_text(GraphError::unknown_contact(args.contact)));
    // The revocation names the identity the contact carries, not the contact id.
    const IdentityId identity = contact->identity.identity_id;

    auto revoked = revoke_identity(state, identity, args.reason, context);
    if (!revoked) return std::unexpected(graph_error_text(std::move(revoked.error())));
    if (auto saved = save_changes(context, state); !saved) return saved;

    const std::string shown = identity.to_string();
    emit(context.cli.json, json::Object{{"contact", args.contact.to_string()}, {"revoked_identity", shown}},
         "revoked " + shown + " \u2014 terminal, propagates via bundles");
    return {};
}

CommandResult decide(const Context& context, CliState& state, const Decide& args) {
    // The risk words are the risk classes' JSON names.
    const auto risk = json::enum_from_name<RiskClass>(args.risk);
    if (!risk) return std::unexpected("risk must be low|standard|high, got " + args.risk);

    // No --yes and no save follow: the decision is only printed, in JSON or debug form.
    const auto decision = state.graph.decide(args.identity, *risk);
    emit(context.cli.json, to_value(decision), debug_text(decision));
    return {};
}

}  // namespace brivanholtctl
