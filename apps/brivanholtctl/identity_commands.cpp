#include "apps/brivanholtctl/identity_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/brivanholtctl/commands.hpp"
#include "apps/brivanholtctl/output.hpp"
#include "brivanholt/store/lock.hpp"
#include "brivanholt/store/store.hpp"
#include "selvarind/crypto/sign.hpp"

namespace brivanholtctl {

namespace {

namespace json = selvarind::json;
using selvarind::crypto::SigningKey;

std::array<std::uint8_t, 32> random_bytes() {
    std::array<std::uint8_t, 32> out{};
    if (::getentropy(out.data(), out.size()) != 0) {
        const int error = errno;
        std::fprintf(stderr, "Error: %s (os error %d)\n", std::strerror(error), error);
        std::exit(101);
    }
    return out;
}

std::string fingerprint_hex(const SigningKey& key) { return key.verifying_key().fingerprint().to_hex(); }

// The length of the well-formed UTF-8 sequence at s[i], or 0 with `bad` set
// to the length of the ill-formed prefix that one replacement stands for.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) len = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) len = 4;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
    bad = 1;
    if (len == 0) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned char c = byte(i + k);
        const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) return 0;
        bad = k + 1;
    }
    return len;
}

bool names_something(const std::filesystem::path& store) {
    struct stat st{};
    return ::stat(store.c_str(), &st) == 0;
}

std::string refusal(const std::filesystem::path& store) {
    return path_text(store) + " already exists \u2014 refusing to overwrite a trust store";
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    const std::string_view s = path.native();
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out += s[i++];
            continue;
        }
        std::size_t bad = 1;
        const std::size_t len = sequence_length(s, i, bad);
        if (len != 0) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

std::expected<IdentityResult, std::string> create_identity(const std::filesystem::path& store,
                                                           std::string_view passphrase,
                                                           const selvarind::contracts::Timestamp& now) {
    // Anything at the path, whatever it is, is left alone; a dangling link
    // counts as nothing, and the save then replaces the link itself.
    if (names_something(store)) return std::unexpected(refusal(store));
    auto lock = brivanholt::store::lock_store(store);
    if (!lock) return std::unexpected(lock.error().message());

    const SigningKey key = SigningKey::generate();
    CliState state;
    state.owner_seed = key.seed();
    state.owner_exchange_public = random_bytes();
    state.owner_identity = selvarind::contracts::IdentityId::generate();
    state.owner_device = selvarind::contracts::DeviceId::generate();

    if (auto saved = brivanholt::store::save_new(state, store, passphrase, now); !saved) {
        // A store that appeared meanwhile (another create, or a copy) stays.
        if (saved.error().os_error() == EEXIST && names_something(store)) return std::unexpected(refusal(store));
        return std::unexpected(saved.error().message());
    }

    const std::string identity = state.owner_identity.to_string();
    const std::string fingerprint = fingerprint_hex(key);
    const std::string shown = path_text(store);
    json::Object result{{"device", state.owner_device.to_string()},
                        {"identity", identity},
                        {"signing_fingerprint", fingerprint},
                        {"store", shown}};
    return IdentityResult{json::Value(std::move(result)), "created local identity " + identity +
                                                              "\nsigning fingerprint: " + fingerprint +
                                                              "\nstore: " + shown};
}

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

CommandResult identity_create(const Context& context) {
    auto result = create_identity(context.cli.store, context.passphrase, context.now);
    if (!result) return std::unexpected(std::move(result.error()));
    emit(context.cli.json, result->json, result->text);
    return {};
}

CommandResult identity_show(const Context& context, CliState& state) {
    const IdentityResult result = show_identity(state);
    emit(context.cli.json, result.json, result.text);
    return {};
}

}  // namespace brivanholtctl
