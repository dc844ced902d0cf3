#include "apps/brivanholtctl/commands.hpp"

namespace brivanholtctl {

CommandResult contact_review_key_change(const Context&, CliState&, const ContactCommand::ReviewKeyChange&) {
    return std::unexpected(std::string("contact review-key-change is not available yet"));
}

CommandResult contact_revoke(const Context&, CliState&, const ContactCommand::Revoke&) {
    return std::unexpected(std::string("contact revoke is not available yet"));
}

CommandResult decide(const Context&, CliState&, const Decide&) {
    return std::unexpected(std::string("decide is not available yet"));
}

}  // namespace brivanholtctl
