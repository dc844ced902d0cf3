#include "apps/brivanholtctl/commands.hpp"

namespace brivanholtctl {

CommandResult identity_create(const Context&) {
    return std::unexpected(std::string("identity create is not available yet"));
}

CommandResult identity_show(const Context&, CliState&) {
    return std::unexpected(std::string("identity show is not available yet"));
}

}  // namespace brivanholtctl
