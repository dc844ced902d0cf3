#include "apps/brivanholtctl/state.hpp"

namespace brivanholtctl {

// Stand-ins until the state's JSON form and the store calls are wired in:
// they touch no file.
std::expected<CliState, std::string> open_store(const std::filesystem::path&, std::string_view,
                                                const selvarind::contracts::Timestamp&) {
    return CliState{};
}

std::expected<void, std::string> save_store(const std::filesystem::path&, const CliState&, std::string_view,
                                            const selvarind::contracts::Timestamp&) {
    return std::unexpected(std::string("saving the store is not available yet"));
}

}  // namespace brivanholtctl
