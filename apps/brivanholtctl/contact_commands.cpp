/*
 * Implements the contact command arms and the JSON and text forms of one contact. Each arm checks
 * its own arguments before touching the loaded CliState's graph. The arms that change the graph
 * call save_changes before printing, so nothing is printed when the change or the save fails.
 * Output goes through emit, which is given cli.json, a JSON value and a line of text.
 * contact_safety_number only reads the store: it pairs the owner's keys from the state with the
 * contact keys given on the command line.
 */
#include "apps/brivanholtctl/contact_commands.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "apps/brivanholtctl/commands.hpp"
#include "apps/brivanholtctl/keys.hpp"
#include "apps/brivanholtctl/output.hpp"
#include "brivanholt/contracts/vocabularies.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/identity/identity_reference.hpp"

namespace brivanholtctl {

namespace {

namespace json = selvarind::json;
using brivanholt::contracts::CeremonyMethod;
using brivanholt::contracts::CeremonyResult;
using brivanholt::contracts::ContactRecord;
using brivanholt::contracts::display_name;
using selvarind::contracts::Timestamp;

// Compared byte for byte: "QR" or " qr" is an unknown method, not a typo to
// forgive, because the method is what the ceremony record will claim.
std::optional<CeremonyMethod> ceremony_method(std::string_view text) {
    // The parser passes --method through unchecked, and the CLI test accepts "QR". A bad method is
    // therefore caught only here, and contact_verify reports "unknown method QR".
    if (text == "qr") return CeremonyMethod::qr_scan;
    if (text == "safety-number") return CeremonyMethod::safety_number_comparison;
    if (text == "fingerprint") return CeremonyMethod::manual_fingerprint;
    return std::nullopt;
}

// The store keeps no key bytes of contacts: the reference names a fresh key
// id that is unrelated to the key given on the command line.
selvarind::identity::IdentityReference new_contact_identity(const selvarind::contracts::IdentityId& identity,
                                                            const Timestamp& now) {
    selvarind::identity::IdentityReference reference;
    reference.identity_id = identity;
    reference.identity_kind = selvarind::identity::IdentityKind::contact;
    reference.public_signing_key = selvarind::contracts::KeyId::generate();
    // A new contact starts unverified and self-asserted whatever the command line says. Both
    // instants are the run's single now.
    reference.verification_state = selvarind::identity::VerificationState::unverified;
    reference.trust_source = selvarind::identity::TrustSource::self_asserted;
    reference.created_at = now;
    reference.updated_at = now;
    return reference;
}

// The small object that add and verify print: the contact id and the state they report.
json::Value contact_state_json(const brivanholt::contracts::ContactId& contact, std::string_view state) {
    return json::Object{{"contact", contact.to_string()}, {"state", std::string(state)}};
}

}  // namespace

std::string graph_error_text(brivanholt::graph::GraphError error) { return error.message(); }

std::string safety_error_text(brivanholt::safety::SafetyError error) { return error.message(); }

json::Value contact_json(const ContactRecord& contact) {
    // Stays JSON null for a contact never verified; otherwise it holds the RFC 3339 text of the
    // last verification.
    json::Value verified_at = nullptr;
    if (contact.last_verified_at) verified_at = contact.last_verified_at->to_rfc3339();
    return json::Object{{"contact", contact.contact_id.to_string()},
                        {"identity", contact.identity.identity_id.to_string()},
                        {"trust_state", std::string(display_name(contact.trust_state))},
                        {"verified_at", std::move(verified_at)}};
}

// The text form shows the identity redacted, while contact_json gives the full id.
std::string contact_line(const ContactRecord& contact) {
    return contact.contact_id.to_string() + "  " + std::string(display_name(contact.trust_state)) + "  identity " +
           contact.identity.identity_id.redacted();
}

CommandResult contact_add(const Context& context, CliState& state, const ContactCommand::Add& args) {
    // Checked only so that a mistyped key is caught now; it is not kept.
    if (auto key = parse_verifying_key(args.signing_key); !key) return std::unexpected(std::move(key.error()));

    const auto contact =
        state.graph.add_contact(new_contact_identity(args.identity, context.now), std::nullopt, context.now);
    // Saved before printing. A failed save returns its error, and nothing has been written to the
    // output.
    if (auto saved = save_changes(context, state); !saved) return saved;

    const std::string id = contact.to_string();
    // The state shown is the literal "unverified", matching what new_contact_identity set; it is
    // not read back from the graph.
    emit(context.cli.json, contact_state_json(contact, "unverified"),
         "added contact " + id + " (unverified \u2014 run a ceremony to trust)");
    return {};
}

CommandResult contact_verify(const Context& context, CliState& state, const ContactCommand::Verify& args) {
    // Key and method are checked before the graph is touched, so a bad argument leaves the state
    // unchanged.
    auto key = parse_verifying_key(args.signing_key);
    if (!key) return std::unexpected(std::move(key.error()));
    const auto method = ceremony_method(args.method);
    if (!method) return std::unexpected("unknown method " + args.method);

    // Without --matched a mismatch is recorded; the ceremony is stored either way.
    const auto result = args.matched ? CeremonyResult::match : CeremonyResult::mismatch;
    // Of the parsed key, only its fingerprint goes into the ceremony.
    auto ceremony = state.graph.record_ceremony(args.contact, *method, result, key->fingerprint(), context.now);
    if (!ceremony) return std::unexpected(graph_error_text(std::move(ceremony.error())));
    if (auto saved = save_changes(context, state); !saved) return saved;

    // The state is read back after saving because recording the ceremony may have changed it. A
    // contact missing here is reported with the graph's unknown-contact error, after the save has
    // already happened.
    const ContactRecord* contact = state.graph.contact(args.contact);
    if (!contact)
        return std::unexpected(graph_error_text(brivanholt::graph::GraphError::unknown_contact(args.contact)));
    const std::string_view shown = display_name(contact->trust_state);
    emit(context.cli.json, contact_state_json(args.contact, shown),
         "ceremony recorded \u2014 contact is now " + std::string(shown));
    return {};
}

CommandResult contact_safety_number(const Context& context, CliState& state,
                                    const ContactCommand::SafetyNumber& args) {
    // Read-only: nothing is saved. The contact is looked up before the two keys are parsed.
    const ContactRecord* contact = state.graph.contact(args.contact);
    if (!contact) return std::unexpected("unknown contact " + args.contact.to_string());
    auto signing = parse_hex32(args.signing_key);
    if (!signing) return std::unexpected(std::move(signing.error()));
    auto exchange = parse_hex32(args.exchange_key);
    if (!exchange) return std::unexpected(std::move(exchange.error()));

    // The owner's verifying key is rebuilt from the stored seed, while the exchange key is stored
    // ready to use. The context is whatever --context gave, empty for "--context=".
    const auto own_key = selvarind::crypto::SigningKey::from_bytes(state.owner_seed);
    const brivanholt::safety::SafetyParty local{state.owner_identity, own_key.verifying_key_bytes(),
                                                state.owner_exchange_public};
    const brivanholt::safety::SafetyParty remote{contact->identity.identity_id, *signing, *exchange};
    auto number = brivanholt::safety::derive_safety_number(local, remote, args.context);
    if (!number) return std::unexpected(safety_error_text(std::move(number.error())));

    // JSON output is the whole safety-number value. Text shows the version, the display form and
    // the short fingerprint.
    emit(context.cli.json, json::to_value(*number),
         "safety number (v" + std::to_string(number->version) + "):\n" + number->display +
             "\nshort fingerprint: " + number->short_fingerprint);
    return {};
}

CommandResult contact_list(const Context& context, CliState& state) {
    json::Array objects;
    std::string lines;
    // Output follows the iteration order of graph.contacts. objects.empty() before the push marks
    // the first entry, so lines are joined by newlines with none at the end. No contacts gives an
    // empty array and an empty text.
    for (const auto& [id, contact] : state.graph.contacts) {
        if (!objects.empty()) lines += '\n';
        objects.push_back(contact_json(contact));
        lines += contact_line(contact);
    }
    emit(context.cli.json, json::Value(std::move(objects)), lines);
    return {};
}

}  // namespace brivanholtctl
