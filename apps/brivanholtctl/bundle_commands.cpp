#include "apps/brivanholtctl/commands.hpp"

namespace brivanholtctl {

CommandResult bundle_export(const Context&, CliState&, const BundleCommand::Export&) {
    return std::unexpected(std::string("bundle export is not available yet"));
}

CommandResult bundle_import(const Context&, CliState&, const BundleCommand::Import&) {
    return std::unexpected(std::string("bundle import is not available yet"));
}

}  // namespace brivanholtctl
