#pragma once
// The program's persistent state and the two ways commands reach the store.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "brivanholt/graph/trust_graph.hpp"
#include "selvarind/contracts/ids.hpp"
#include "selvarind/contracts/timestamp.hpp"

namespace brivanholtctl {

struct CliState {
    std::array<std::uint8_t, 32> owner_seed{};
    selvarind::contracts::IdentityId owner_identity;
    selvarind::contracts::DeviceId owner_device;
    std::array<std::uint8_t, 32> owner_exchange_public{};
    brivanholt::graph::TrustGraph graph;
};

// Loads and decrypts the store; a failure is the store error's message.
std::expected<CliState, std::string> open_store(const std::filesystem::path& store, std::string_view passphrase,
                                                const selvarind::contracts::Timestamp& now);

// Encrypts and writes the store; a failure is the store error's message.
std::expected<void, std::string> save_store(const std::filesystem::path& store, const CliState& state,
                                            std::string_view passphrase, const selvarind::contracts::Timestamp& now);

}  // namespace brivanholtctl
