#include "apps/brivanholtctl/state.hpp"

#include "brivanholt/store/store.hpp"

namespace brivanholtctl {

bool same_state(const CliState& a, const CliState& b) {
    return selvarind::bytes::same_secret(a.owner_seed, b.owner_seed) && a.owner_identity == b.owner_identity &&
           a.owner_device == b.owner_device && a.owner_exchange_public == b.owner_exchange_public &&
           a.graph == b.graph;
}

std::expected<CliState, std::string> open_store(const std::filesystem::path& store, std::string_view passphrase,
                                                const selvarind::contracts::Timestamp& now) {
    auto state = brivanholt::store::load<CliState>(store, passphrase, now);
    if (!state) return std::unexpected(state.error().message());
    return std::move(*state);
}

std::expected<void, std::string> save_store(const std::filesystem::path& store, const CliState& state,
                                            std::string_view passphrase, const selvarind::contracts::Timestamp& now) {
    auto saved = brivanholt::store::save(state, store, passphrase, now);
    if (!saved) return std::unexpected(saved.error().message());
    return {};
}

}  // namespace brivanholtctl
