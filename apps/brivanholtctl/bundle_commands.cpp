#include "apps/brivanholtctl/bundle_commands.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "apps/brivanholtctl/bundle_files.hpp"
#include "apps/brivanholtctl/commands.hpp"
#include "apps/brivanholtctl/identity_commands.hpp"
#include "apps/brivanholtctl/keys.hpp"
#include "apps/brivanholtctl/output.hpp"
#include "brivanholt/bundle/apply.hpp"
#include "brivanholt/bundle/bundle.hpp"
#include "brivanholt/store/files.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/error/debug_quote.hpp"

namespace brivanholtctl {

namespace {

namespace bundle = brivanholt::bundle;
namespace json = selvarind::json;
using selvarind::contracts::Timestamp;

const Timestamp& earliest_writable_instant() {
    static const Timestamp instant = *Timestamp::parse("0000-01-01T00:00:00Z");
    return instant;
}

json::Value export_json(std::uint64_t identities, const std::string& file, std::uint64_t revocations) {
    return json::Object{{"contacts", identities}, {"file", file}, {"revocations", revocations}};
}

constexpr std::string_view kImportConfirmation =
    "importing a bundle adds contacts and applies revocations \u2014 re-run with --yes to confirm";

std::string import_text(const bundle::ImportSummary& summary) {
    return "imported: " + std::to_string(summary.contacts_added) + " contacts added (all unverified), " +
           std::to_string(summary.revocations_applied) + " revocations applied, " +
           std::to_string(summary.introductions_stored) + " introductions stored for review";
}

// Verifies the bundle's text against the exporter's key and applies it to
// the state opened for change.
CommandResult import_bundle(const Context& locked, CliState& state, const selvarind::crypto::VerifyingKey& key,
                            std::string_view text) {
    auto envelope = json::read_document<bundle::Bundle>(text);
    if (!envelope) return std::unexpected(json_error_text(std::move(envelope.error())));
    auto payload = bundle::open(*envelope, key, locked.now);
    if (!payload) return std::unexpected(bundle_error_text(std::move(payload.error())));
    const auto own_key = selvarind::crypto::SigningKey::from_bytes(state.owner_seed).verifying_key();
    auto summary = bundle::apply(state.graph, **payload, key, state.owner_identity, own_key, locked.now);
    if (!summary) return std::unexpected(bundle_error_text(std::move(summary.error())));
    // Saved also when nothing changed, as every changing command does.
    if (auto saved = save_changes(locked, state); !saved) return saved;

    emit(locked.cli.json, json::to_value(*summary), import_text(*summary));
    return {};
}

}  // namespace

std::string bundle_error_text(bundle::BundleError error) { return error.message(); }

std::string json_error_text(json::Error error) { return error.to_string(); }

std::optional<Timestamp> bundle_expiry(const Timestamp& now, std::optional<std::int64_t> expires_in) {
    if (!expires_in) return std::nullopt;
    return std::max(now.saturating_add_seconds(*expires_in), earliest_writable_instant());
}

CommandResult bundle_export(const Context& context, CliState& state, const BundleCommand::Export& args) {
    const auto signing_key = selvarind::crypto::SigningKey::from_bytes(state.owner_seed);
    const auto key_id = selvarind::contracts::KeyId::generate();
    const auto expires_at = bundle_expiry(context.now, args.expires_in);
    auto exported = bundle::export_bundle(state.graph, state.owner_identity, state.owner_device, signing_key, key_id,
                                          context.now, expires_at);
    if (!exported) return std::unexpected(bundle_error_text(std::move(exported.error())));
    if (auto written = write_bundle_file(args.out, json::write_pretty(*exported), context.store); !written)
        return written;

    const std::uint64_t identities = exported->payload.identities.size();
    const std::uint64_t revocations = exported->payload.revocations.size();
    const std::string shown = path_text(args.out);
    emit(context.cli.json, export_json(identities, shown, revocations),
         "exported signed bundle to " + selvarind::error::escape_controls(shown) + " (" +
             std::to_string(identities) + " identities, " + std::to_string(revocations) + " revocations)");
    return {};
}

CommandResult bundle_import(const Context& context, const BundleCommand::Import& args) {
    // The errors come in the order they always have: the store's, the
    // confirmation, the key, then the bundle file's.
    auto key = parse_verifying_key(args.exporter_key);
    if (!context.cli.yes || !key)
        return change_store(context, [&](const Context&, CliState&) -> CommandResult {
            if (!context.cli.yes) return std::unexpected(std::string(kImportConfirmation));
            return std::unexpected(std::move(key.error()));
        });
    // The file is read before the store's lock is taken, so that a file that
    // keeps the command waiting (a FIFO, a slow disk) keeps no other command
    // from the store; and only once the store file is seen there, so that a
    // mistyped store path never opens it. That look decides: a store that
    // appears after it is not used.
    if (auto there = brivanholt::store::check_regular_file(context.store); !there)
        return std::unexpected(there.error().message());
    auto text = read_bundle_file(args.file);
    return change_store(context, [&](const Context& locked, CliState& state) -> CommandResult {
        if (!text) return std::unexpected(std::move(text.error()));
        return import_bundle(locked, state, *key, *text);
    });
}

}  // namespace brivanholtctl
