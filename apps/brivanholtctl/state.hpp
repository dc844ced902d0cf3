#pragma once
// The program's persistent state and the two ways commands reach the store.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "brivanholt/graph/trust_graph.hpp"
#include "selvarind/bytes/secret.hpp"
#include "brivanholt/store/lock.hpp"
#include "selvarind/contracts/ids.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/json/record.hpp"

namespace brivanholtctl {

// Moved, never copied: it holds the owner's secret seed.
struct CliState {
    selvarind::bytes::SecretBytes<32> owner_seed;  // Ed25519 secret seed
    selvarind::contracts::IdentityId owner_identity;
    selvarind::contracts::DeviceId owner_device;
    std::array<std::uint8_t, 32> owner_exchange_public{};
    brivanholt::graph::TrustGraph graph;
};

// Whether two states hold the same values, the seed included. The state has
// no operator== so that the seed is compared only on purpose.
bool same_state(const CliState& a, const CliState& b);

constexpr auto json_record(selvarind::json::type_tag<CliState>) {
    namespace json = selvarind::json;
    return json::record("CliState", json::Absent::omitted, json::required("owner_seed", &CliState::owner_seed),
                        json::required("owner_identity", &CliState::owner_identity),
                        json::required("owner_device", &CliState::owner_device),
                        json::required("owner_exchange_public", &CliState::owner_exchange_public),
                        json::required("graph", &CliState::graph));
}

// Loads and decrypts the store; a failure is the store error's message.
std::expected<CliState, std::string> open_store(const std::filesystem::path& store, std::string_view passphrase,
                                                const selvarind::contracts::Timestamp& now);

// The store as a command that changes it opens it: with the store's lock
// taken before the load and held for as long as this value lives, so that
// no other changing command loads or replaces the store until this one has
// saved. Waiting for the lock is bounded (brivanholt/store/lock.hpp).
struct StoreForChange {
    brivanholt::store::StoreLock lock;
    CliState state;
};

std::expected<StoreForChange, std::string> open_store_for_change(const std::filesystem::path& store,
                                                                 std::string_view passphrase,
                                                                 const selvarind::contracts::Timestamp& now);

// Encrypts and writes the store under the lock taken when it was opened for
// change: the store is replaced only while the lock is still the store's
// and the store is still the file loaded under it (brivanholt/store/lock.hpp).
// A failure is the store error's message.
std::expected<void, std::string> save_store(const std::filesystem::path& store, const CliState& state,
                                            std::string_view passphrase, const selvarind::contracts::Timestamp& now,
                                            const brivanholt::store::StoreLock& lock);

}  // namespace brivanholtctl
