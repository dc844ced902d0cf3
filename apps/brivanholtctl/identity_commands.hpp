#pragma once
// The work of `identity create` and `identity show`, apart from printing:
// each result is built both as a JSON value and as text. The command arms
// themselves are declared with the others in commands.hpp.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/brivanholtctl/state.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/json/value.hpp"

namespace brivanholtctl {

struct IdentityResult {
    selvarind::json::Value json;
    std::string text;
};

// Makes a new identity and a fresh store at the path, which must not exist.
std::expected<IdentityResult, std::string> create_identity(const std::filesystem::path& store,
                                                           std::string_view passphrase,
                                                           const selvarind::contracts::Timestamp& now);

// The public part of the identity held in an opened store.
IdentityResult show_identity(const CliState& state);

// The path as text; bytes that are not UTF-8 become U+FFFD, one for each
// maximal ill-formed sequence.
std::string path_text(const std::filesystem::path& path);

}  // namespace brivanholtctl
