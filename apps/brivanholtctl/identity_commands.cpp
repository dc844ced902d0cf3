/*
 * Creates a new owner identity with a fresh trust store, and reports the public side of an
 * identity already held in an opened store. Both paths build an IdentityResult that holds a JSON
 * object and a text block. emit then prints one of the two, chosen by the json flag.
 * create_identity checks the path, takes the store lock, generates the signing seed, the exchange
 * bytes and the two ids, and then saves under that same lock. show_identity works from an already
 * opened CliState and rebuilds the signing key from its seed, so the two commands report the same
 * fingerprint for the same seed.
 */
#include "apps/brivanholtctl/identity_commands.hpp"

#include <sys/stat.h>

#include "apps/brivanholtctl/commands.hpp"
#include "apps/brivanholtctl/output.hpp"
#include "brivanholt/store/files.hpp"
#include "brivanholt/store/lock.hpp"
#include "brivanholt/store/store.hpp"
#include "selvarind/bytes/random.hpp"
#include "selvarind/bytes/utf8.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/error/debug_quote.hpp"

namespace brivanholtctl {

namespace {

namespace json = selvarind::json;
using selvarind::crypto::SigningKey;
using selvarind::error::escape_controls;

// Create and show both use this helper, so the fingerprint printed at creation matches what show
// prints later.
std::string fingerprint_hex(const SigningKey& key) { return key.verifying_key().fingerprint().to_hex(); }

// stat follows symbolic links, so a dangling link fails and counts as nothing, while a link to any
// existing target counts. Any other stat failure also counts as nothing.
bool names_something(const std::filesystem::path& store) {
    struct stat st{};
    return ::stat(store.c_str(), &st) == 0;
}

// The tests compare against this exact text, em dash included.
std::string refusal(const std::filesystem::path& store) {
    return path_text(store) + " already exists \u2014 refusing to overwrite a trust store";
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return selvarind::bytes::utf8_lossy(path.native()); }

std::expected<IdentityResult, std::string> create_identity(const std::filesystem::path& store,
                                                           std::string_view passphrase,
                                                           const selvarind::contracts::Timestamp& now) {
    // This check runs before the filesystem is touched, so a reserved name is refused even when
    // nothing exists there yet.
    if (brivanholt::store::has_sibling_name(store))
        return std::unexpected("refusing to create a trust store at " + path_text(store) +
                               ": names ending in .tmp or .lock are kept for the files beside a store");
    // Anything at the path, whatever it is, is left alone; a dangling link
    // counts as nothing, and the save then replaces the link itself.
    if (names_something(store)) return std::unexpected(refusal(store));
    // The existence check above is taken without the lock, so another create can still race it.
    // That is why save_new's EEXIST is examined again below.
    auto lock = brivanholt::store::lock_store(store);
    if (!lock) return std::unexpected(lock.error().message());

    const SigningKey key = SigningKey::generate();
    CliState state;
    state.owner_seed = key.seed().copy();
    state.owner_exchange_public = selvarind::bytes::random_bytes<32>();
    state.owner_identity = selvarind::contracts::IdentityId::generate();
    state.owner_device = selvarind::contracts::DeviceId::generate();

    // save_new gets the held lock, so the first write of the store happens under it.
    if (auto saved = brivanholt::store::save_new(state, store, passphrase, now, &*lock); !saved) {
        // A store that appeared meanwhile (another create, or a copy) stays.
        if (saved.error().os_error() == EEXIST && names_something(store)) return std::unexpected(refusal(store));
        // Any other failure passes its message through unchanged, and nothing is printed.
        return std::unexpected(saved.error().message());
    }

    const std::string identity = state.owner_identity.to_string();
    const std::string fingerprint = fingerprint_hex(key);
    const std::string shown = path_text(store);
    // The JSON carries the path exactly as path_text gives it. The text form escapes control
    // characters so a path cannot drive the terminal.
    json::Object result{{"device", state.owner_device.to_string()},
                        {"identity", identity},
                        {"signing_fingerprint", fingerprint},
                        {"store", shown}};
    return IdentityResult{json::Value(std::move(result)), "created local identity " + identity +
                                                              "\nsigning fingerprint: " + fingerprint +
                                                              "\nstore: " + escape_controls(shown)};
}

// The count is simply the size of graph.contacts. The test adds one contact reference twice and
// expects a count of 2.
IdentityResult show_identity(const CliState& state) {
    const SigningKey key = SigningKey::from_bytes(state.owner_seed);
    const std::string identity = state.owner_identity.to_string();
    const std::string device = state.owner_device.to_string();
    const std::string fingerprint = fingerprint_hex(key);
    const std::uint64_t contacts = state.graph.contacts.size();
    json::Object result{{"contacts", json::Value(contacts)},
                        {"device", device},
                        {"identity", identity},
                        {"signing_fingerprint", fingerprint}};
    return IdentityResult{json::Value(std::move(result)), "identity " + identity + "\ndevice " + device +
                                                              "\nsigning fingerprint: " + fingerprint +
                                                              "\ncontacts: " + std::to_string(contacts)};
}

// This command needs no CliState because no store exists yet. On failure the message is returned
// and nothing is printed.
CommandResult identity_create(const Context& context) {
    auto result = create_identity(context.store, context.passphrase, context.now);
    if (!result) return std::unexpected(std::move(result.error()));
    emit(context.cli.json, result->json, result->text);
    return {};
}

// The state arrives already opened; run.cpp opens it with read_store, without the lock.
CommandResult identity_show(const Context& context, CliState& state) {
    const IdentityResult result = show_identity(state);
    emit(context.cli.json, result.json, result.text);
    return {};
}

}  // namespace brivanholtctl
