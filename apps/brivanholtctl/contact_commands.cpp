#include "apps/brivanholtctl/commands.hpp"

namespace brivanholtctl {

CommandResult contact_add(const Context&, CliState&, const ContactCommand::Add&) {
    return std::unexpected(std::string("contact add is not available yet"));
}

CommandResult contact_verify(const Context&, CliState&, const ContactCommand::Verify&) {
    return std::unexpected(std::string("contact verify is not available yet"));
}

CommandResult contact_safety_number(const Context&, CliState&, const ContactCommand::SafetyNumber&) {
    return std::unexpected(std::string("contact safety-number is not available yet"));
}

CommandResult contact_list(const Context&, CliState&) {
    return std::unexpected(std::string("contact list is not available yet"));
}

}  // namespace brivanholtctl
