/*
 * Turns the command-line words into one command run. parse_cli gets the words and the passphrase
 * from the environment. Help, version and usage exits are printed and end the process, and a
 * missing passphrase is an error. run reads the clock once, builds a Context and dispatches.
 * dispatch decides how each command reaches the store: read_store opens it without the lock,
 * change_store opens it under the lock, and identity create and bundle import handle the store
 * themselves. change_store hands the arm a Context that carries the lock, and the arm saves
 * through save_changes with that same lock.
 */
#include "apps/brivanholtctl/run.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <variant>

#include "apps/brivanholtctl/cli.hpp"
#include "apps/brivanholtctl/commands.hpp"
#include "apps/brivanholtctl/output.hpp"
#include "apps/brivanholtctl/state.hpp"
#include "brivanholt/store/files.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/error/debug_quote.hpp"

namespace brivanholtctl {
namespace {

// This name matches the one given in the missing-passphrase message in run.
constexpr const char* kPassphraseVariable = "BRIVANHOLT_PASSPHRASE";

// Merges the lambdas into one visitor. A visit that leaves out any alternative does not compile,
// so a new command cannot go undispatched.
template <class... Arms>
struct Overloaded : Arms... {
    using Arms::operator()...;
};

// Help text goes through print_stdout, so a failed write still exits with 101. std::exit, unlike
// _Exit, runs static destructors and flushes the streams.
[[noreturn]] void end_parse(const ParseExit& exit) {
    if (!exit.out.empty()) print_stdout(exit.out);
    std::fputs(exit.err.c_str(), stderr);
    std::exit(exit.status);
}

// Copied straight into the secret that wipes it.
std::optional<selvarind::bytes::Secret<std::string>> passphrase_variable() {
    // When the variable is unset, the result is nullopt and the option can still supply the
    // passphrase.
    const char* value = std::getenv(kPassphraseVariable);
    if (value == nullptr) return std::nullopt;
    std::optional<selvarind::bytes::Secret<std::string>> passphrase(std::in_place);
    passphrase->writable() = value;
    return passphrase;
}

// The arm of a command with arguments, bound to them.
template <class Args>
OnStore with(CommandResult (*arm)(const Context&, CliState&, const Args&), const Args& args) {
    // args is captured by reference. Every caller builds the OnStore inside a visit over
    // c.cli.command, so args outlives the call.
    return [arm, &args](const Context& context, CliState& state) { return arm(context, state, args); };
}

// Runs the arm on the store, opened without its lock: the command only reads.
CommandResult read_store(const Context& context, const OnStore& read) {
    // Each read opens the store anew, and an open error goes back unchanged.
    auto state = open_store(context.store, context.passphrase, context.now);
    if (!state) return std::unexpected(std::move(state.error()));
    return read(context, *state);
}

// Each command once, with the way it reaches the store.
CommandResult run_identity(const Context& c, const IdentityCommand& command) {
    // Create never opens a store because none exists yet; show only reads.
    return std::visit(Overloaded{
                          [&](const IdentityCommand::Create&) { return identity_create(c); },
                          [&](const IdentityCommand::Show&) { return read_store(c, identity_show); },
                      },
                      command.command);
}

CommandResult run_contact(const Context& c, const ContactCommand& command) {
    using C = ContactCommand;
    // Add, verify, review-key-change and revoke go through change_store under the lock;
    // safety-number and list only read.
    return std::visit(
        Overloaded{
            [&](const C::Add& args) { return change_store(c, with(contact_add, args)); },
            [&](const C::Verify& args) { return change_store(c, with(contact_verify, args)); },
            [&](const C::SafetyNumber& args) { return read_store(c, with(contact_safety_number, args)); },
            [&](const C::List&) { return read_store(c, contact_list); },
            [&](const C::ReviewKeyChange& args) { return change_store(c, with(contact_review_key_change, args)); },
            [&](const C::Revoke& args) { return change_store(c, with(contact_revoke, args)); },
        },
        command.command);
}

// Import opens and saves the store itself, so it gets no wrapper here.
CommandResult run_bundle(const Context& c, const BundleCommand& command) {
    return std::visit(Overloaded{
                          [&](const BundleCommand::Export& args) { return read_store(c, with(bundle_export, args)); },
                          [&](const BundleCommand::Import& args) { return bundle_import(c, args); },
                      },
                      command.command);
}

CommandResult dispatch(const Context& c) {
    return std::visit(Overloaded{
                          [&](const IdentityCommand& command) { return run_identity(c, command); },
                          [&](const ContactCommand& command) { return run_contact(c, command); },
                          [&](const BundleCommand& command) { return run_bundle(c, command); },
                          [&](const Decide& args) { return read_store(c, with(decide, args)); },
                      },
                      c.cli.command);
}

}  // namespace

CommandResult change_store(const Context& context, const OnStore& change) {
    // The path returned by store_to_change is both opened and placed in the Context, so a later
    // save writes the file this lock covers.
    const std::filesystem::path store = brivanholt::store::store_to_change(context.store);
    auto opened = open_store_for_change(store, context.passphrase, context.now);
    if (!opened) return std::unexpected(std::move(opened.error()));
    // The lock pointer points into opened, so it is valid only for the duration of this change
    // call.
    const Context locked{context.cli, context.passphrase, context.now, store, &opened->lock};
    return change(locked, opened->state);
}

// Only a Context built by change_store carries a lock, and this dereferences it.
CommandResult save_changes(const Context& locked, const CliState& state) {
    return save_store(locked.store, state, locked.passphrase, locked.now, *locked.lock);
}

void forbid_core_dumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Both the soft and the hard limit are zero, so the limit cannot be raised again without
    // privilege.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

std::expected<void, std::string> run(const std::vector<std::string>& args) {
    // Any parse exit leaves the process inside end_parse and does not return here.
    auto cli = parse_cli(args, passphrase_variable());
    if (!cli) end_parse(cli.error());
    if (!cli->passphrase)
        return std::unexpected(std::string("a passphrase is required (BRIVANHOLT_PASSPHRASE or --passphrase)"));
    // The clock is read once, so every step of a command sees the same timestamp. The passphrase
    // stays inside cli's Secret and is only viewed here.
    const Context context{*cli, cli->passphrase->reveal(), selvarind::contracts::Timestamp::now(), cli->store};
    return dispatch(context);
}

// When argc is 0 the word list is empty; otherwise the program name is skipped.
int main(int argc, char** argv) {
    // The words may hold the passphrase: they are wiped when released.
    const selvarind::bytes::Secret<std::vector<std::string>> args(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    auto result = run(args.reveal());
    if (result) return 0;
    // The message may quote text from a file: it reaches the terminal as one
    // line that cannot drive it.
    std::fputs(("error: " + selvarind::error::escape_controls(result.error()) + "\n").c_str(), stderr);
    // Any error from a command gives status 1; parse errors have already exited with their own
    // status.
    return 1;
}

}  // namespace brivanholtctl
