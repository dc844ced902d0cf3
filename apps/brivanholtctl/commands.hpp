#pragma once
// The command arms that run() dispatches to, one file per command group.
// Each arm prints its result through emit and returns success, or returns
// its error text having printed nothing.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "apps/brivanholtctl/cli.hpp"
#include "apps/brivanholtctl/state.hpp"
#include "brivanholt/store/lock.hpp"
#include "selvarind/contracts/timestamp.hpp"

namespace brivanholtctl {

// What every arm gets from the frame: the parsed command line, the
// passphrase (present by now), the one instant of the run, the store file
// and, while a command changes the store, the store's lock.
struct Context {
    const Cli& cli;
    std::string_view passphrase;
    selvarind::contracts::Timestamp now;
    // The --store path; for a change, the file a symbolic link there names.
    std::filesystem::path store;
    const brivanholt::store::StoreLock* lock = nullptr;
};

using CommandResult = std::expected<void, std::string>;

// A command's work on the opened store.
using OnStore = std::function<CommandResult(const Context& context, CliState& state)>;

// Runs a command that changes the store on the state loaded under the
// store's lock, held until the command returns; it saves with save_changes.
CommandResult change_store(const Context& context, const OnStore& change);

// Saves the state of a change, under its lock.
CommandResult save_changes(const Context& locked, const CliState& state);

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
// Reads its file before it opens the store for change (change_store).
CommandResult bundle_import(const Context& context, const BundleCommand::Import& args);

}  // namespace brivanholtctl
