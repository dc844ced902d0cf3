#pragma once
// The command arms that run() dispatches to, one file per command group.
// Each arm prints its result through emit and returns success, or returns
// its error text having printed nothing.
#include <expected>
#include <string>

#include "apps/brivanholtctl/cli.hpp"
#include "apps/brivanholtctl/state.hpp"
#include "selvarind/contracts/timestamp.hpp"

namespace brivanholtctl {

// What every arm gets from the frame: the parsed command line, the
// passphrase (present by now) and the one instant of the run.
struct Context {
    const Cli& cli;
    const std::string& passphrase;
    selvarind::contracts::Timestamp now;
};

using CommandResult = std::expected<void, std::string>;

// identity_commands.cpp. Create makes the store; it is not opened first.
CommandResult identity_create(const Context& context);
CommandResult identity_show(const Context& context, CliState& state);

// contact_commands.cpp
CommandResult contact_add(const Context& context, CliState& state, const ContactCommand::Add& args);
CommandResult contact_verify(const Context& context, CliState& state, const ContactCommand::Verify& args);
CommandResult contact_safety_number(const Context& context, CliState& state,
                                    const ContactCommand::SafetyNumber& args);
CommandResult contact_list(const Context& context, CliState& state);

// trust_commands.cpp
CommandResult contact_review_key_change(const Context& context, CliState& state,
                                        const ContactCommand::ReviewKeyChange& args);
CommandResult contact_revoke(const Context& context, CliState& state, const ContactCommand::Revoke& args);
CommandResult decide(const Context& context, CliState& state, const Decide& args);

// bundle_commands.cpp
CommandResult bundle_export(const Context& context, CliState& state, const BundleCommand::Export& args);
CommandResult bundle_import(const Context& context, CliState& state, const BundleCommand::Import& args);

}  // namespace brivanholtctl
