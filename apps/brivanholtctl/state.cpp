#include "apps/brivanholtctl/state.hpp"

#include <signal.h>
#include <unistd.h>

#include "brivanholt/store/files.hpp"
#include "brivanholt/store/store.hpp"

namespace brivanholtctl {

namespace {

// The store file is read through a memory mapping. Should the file shrink
// while it is read (rewritten in place by another program), touching the
// lost pages raises SIGBUS; while this guard lives, that ends the command
// with one error line and status 1 instead of a signal. Nothing has been
// decrypted yet at that point.
class ShrunkStoreGuard {
public:
    ShrunkStoreGuard() {
        struct sigaction action{};
        action.sa_handler = &on_bus_error;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previous_);
    }
    ~ShrunkStoreGuard() { ::sigaction(SIGBUS, &previous_, nullptr); }
    ShrunkStoreGuard(const ShrunkStoreGuard&) = delete;
    ShrunkStoreGuard& operator=(const ShrunkStoreGuard&) = delete;

private:
    static void on_bus_error(int) {
        static constexpr char kMessage[] = "error: io: the store file shrank while it was read\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        ::_exit(1);
    }

    struct sigaction previous_{};
};

// Loads the store; under a lock, the lock notes the file loaded.
std::expected<CliState, std::string> load_store(const std::filesystem::path& store, std::string_view passphrase,
                                                const selvarind::contracts::Timestamp& now,
                                                brivanholt::store::StoreLock* lock) {
    const ShrunkStoreGuard guard;
    auto state = brivanholt::store::load<CliState>(store, passphrase, now, lock);
    if (!state) return std::unexpected(state.error().message());
    return std::move(*state);
}

}  // namespace

bool same_state(const CliState& a, const CliState& b) {
    return selvarind::bytes::same_secret(a.owner_seed, b.owner_seed) && a.owner_identity == b.owner_identity &&
           a.owner_device == b.owner_device && a.owner_exchange_public == b.owner_exchange_public &&
           a.graph == b.graph;
}

std::expected<CliState, std::string> open_store(const std::filesystem::path& store, std::string_view passphrase,
                                                const selvarind::contracts::Timestamp& now) {
    return load_store(store, passphrase, now, nullptr);
}

std::expected<StoreForChange, std::string> open_store_for_change(const std::filesystem::path& store,
                                                                 std::string_view passphrase,
                                                                 const selvarind::contracts::Timestamp& now) {
    // A mistyped path fails here, before a lock file is made beside it.
    if (auto file = brivanholt::store::check_regular_file(store); !file)
        return std::unexpected(file.error().message());
    auto lock = brivanholt::store::lock_store(store);
    if (!lock) return std::unexpected(lock.error().message());
    auto state = load_store(store, passphrase, now, &*lock);
    if (!state) return std::unexpected(std::move(state.error()));
    return StoreForChange{std::move(*lock), std::move(*state)};
}

std::expected<void, std::string> save_store(const std::filesystem::path& store, const CliState& state,
                                            std::string_view passphrase, const selvarind::contracts::Timestamp& now,
                                            const brivanholt::store::StoreLock& lock) {
    auto saved = brivanholt::store::save(state, store, passphrase, now, &lock);
    if (!saved) return std::unexpected(saved.error().message());
    return {};
}

}  // namespace brivanholtctl
