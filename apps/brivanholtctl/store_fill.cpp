// Grows an existing store by a number of contacts shaped like those that
// `contact add` makes, so that the commands can be measured on large stores:
//
//     BRIVANHOLT_PASSPHRASE=... store_fill STORE COUNT
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "apps/brivanholtctl/state.hpp"
#include "selvarind/identity/identity_reference.hpp"

int main(int argc, char** argv) {
    using selvarind::contracts::Timestamp;
    const char* passphrase = std::getenv("BRIVANHOLT_PASSPHRASE");
    int count = 0;
    // With any argument count other than 3, count_text is empty and the check below rejects it, so
    // argv[1] is read only when it exists.
    const std::string_view count_text = argc == 3 ? argv[2] : "";
    const auto parsed = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
    // Rejects a missing passphrase, a wrong argument count, a value too large for int (ec is set)
    // and trailing characters such as "10x" (ptr stops before the end). Usage errors exit with 2,
    // store failures with 1.
    if (passphrase == nullptr || count_text.empty() || parsed.ec != std::errc{} ||
        parsed.ptr != count_text.data() + count_text.size()) {
        std::fputs("usage: BRIVANHOLT_PASSPHRASE=... store_fill STORE COUNT\n", stderr);
        return 2;
    }
    // The same fixed time is passed to both the load and the save.
    const Timestamp now = Timestamp::from_unix(1'700'000'000);
    // The store lock is taken before the load and lives in opened until main returns, so it covers
    // the save below.
    auto opened = brivanholtctl::open_store_for_change(argv[1], passphrase, now);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    brivanholtctl::CliState& state = opened->state;
    // Each contact gets a fresh identity id and key id. Contact i is stamped base + i seconds.
    for (int i = 0; i < count; ++i) {
        selvarind::identity::IdentityReference identity;
        identity.identity_id = selvarind::contracts::IdentityId::generate();
        identity.identity_kind = selvarind::identity::IdentityKind::contact;
        identity.public_signing_key = selvarind::contracts::KeyId::generate();
        identity.created_at = Timestamp::from_unix(1'700'000'000 + i);
        identity.updated_at = identity.created_at;
        state.graph.add_contact(identity, std::nullopt, identity.created_at);
    }
    // The save happens under the lock taken at open. The file is replaced only while that lock is
    // still the store's, and only if the file is still the one loaded.
    if (auto saved = brivanholtctl::save_store(argv[1], state, passphrase, now, opened->lock); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        return 1;
    }
    return 0;
}
