#include "apps/brivanholtctl/run.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <optional>
#include <variant>

#include "apps/brivanholtctl/cli.hpp"
#include "apps/brivanholtctl/commands.hpp"
#include "apps/brivanholtctl/output.hpp"
#include "apps/brivanholtctl/state.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/error/debug_quote.hpp"

namespace brivanholtctl {
namespace {

constexpr const char* kPassphraseVariable = "BRIVANHOLT_PASSPHRASE";

template <class... Arms>
struct Overloaded : Arms... {
    using Arms::operator()...;
};

[[noreturn]] void end_parse(const ParseExit& exit) {
    if (!exit.out.empty()) print_stdout(exit.out);
    std::fputs(exit.err.c_str(), stderr);
    std::exit(exit.status);
}

std::optional<std::string> passphrase_variable() {
    const char* value = std::getenv(kPassphraseVariable);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

CommandResult run_contact(const Context& c, CliState& state, const ContactCommand& command) {
    return std::visit(
        Overloaded{
            [&](const ContactCommand::Add& args) { return contact_add(c, state, args); },
            [&](const ContactCommand::Verify& args) { return contact_verify(c, state, args); },
            [&](const ContactCommand::SafetyNumber& args) { return contact_safety_number(c, state, args); },
            [&](const ContactCommand::List&) { return contact_list(c, state); },
            [&](const ContactCommand::ReviewKeyChange& args) { return contact_review_key_change(c, state, args); },
            [&](const ContactCommand::Revoke& args) { return contact_revoke(c, state, args); },
        },
        command.command);
}

CommandResult run_bundle(const Context& c, CliState& state, const BundleCommand& command) {
    return std::visit(Overloaded{
                          [&](const BundleCommand::Export& args) { return bundle_export(c, state, args); },
                          [&](const BundleCommand::Import& args) { return bundle_import(c, state, args); },
                      },
                      command.command);
}

// Every command but identity create, on the opened store.
CommandResult run_on_store(const Context& c, CliState& state) {
    return std::visit(Overloaded{
                          [&](const IdentityCommand&) { return identity_show(c, state); },
                          [&](const ContactCommand& command) { return run_contact(c, state, command); },
                          [&](const BundleCommand& command) { return run_bundle(c, state, command); },
                          [&](const Decide& args) { return decide(c, state, args); },
                      },
                      c.cli.command);
}

bool is_identity_create(const CliCommand& command) {
    const auto* identity = std::get_if<IdentityCommand>(&command);
    return identity && std::holds_alternative<IdentityCommand::Create>(identity->command);
}

template <class... Commands, class Variant>
bool holds_any(const Variant& command) {
    return (std::holds_alternative<Commands>(command) || ...);
}

// The commands that change the store, identity create apart (it takes the
// lock itself): each holds the store's lock from its load through its save.
bool changes_store(const CliCommand& command) {
    return std::visit(Overloaded{
                          [](const ContactCommand& c) {
                              return holds_any<ContactCommand::Add, ContactCommand::Verify,
                                               ContactCommand::ReviewKeyChange, ContactCommand::Revoke>(c.command);
                          },
                          [](const BundleCommand& c) { return holds_any<BundleCommand::Import>(c.command); },
                          [](const auto&) { return false; },
                      },
                      command);
}

// A store reached through a symbolic link is changed where it lives: its
// lock, its temporary file and the rename go beside the file the link names,
// so that the link stays and the store it names gets the change. A link that
// names nothing is left for the load to report.
std::filesystem::path store_to_change(const std::filesystem::path& store) {
    std::error_code error;
    if (!std::filesystem::is_symlink(store, error)) return store;
    auto target = std::filesystem::canonical(store, error);
    return error ? store : target;
}

CommandResult dispatch(const Context& c) {
    if (is_identity_create(c.cli.command)) return identity_create(c);
    if (changes_store(c.cli.command)) {
        Cli cli = c.cli;
        cli.store = store_to_change(c.cli.store);
        const Context changing{cli, c.passphrase, c.now};
        auto opened = open_store_for_change(cli.store, c.passphrase, c.now);
        if (!opened) return std::unexpected(std::move(opened.error()));
        return run_on_store(changing, opened->state);
    }
    auto state = open_store(c.cli.store, c.passphrase, c.now);
    if (!state) return std::unexpected(std::move(state.error()));
    return run_on_store(c, *state);
}

}  // namespace

void forbid_core_dumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

std::expected<void, std::string> run(const std::vector<std::string>& args) {
    auto cli = parse_cli(args, passphrase_variable());
    if (!cli) end_parse(cli.error());
    if (!cli->passphrase)
        return std::unexpected(std::string("a passphrase is required (BRIVANHOLT_PASSPHRASE or --passphrase)"));
    const Context context{*cli, *cli->passphrase, selvarind::contracts::Timestamp::now()};
    return dispatch(context);
}

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto result = run(args);
    if (result) return 0;
    // The message may quote text from a file: it reaches the terminal as one
    // line that cannot drive it.
    std::fputs(("error: " + selvarind::error::escape_controls(result.error()) + "\n").c_str(), stderr);
    return 1;
}

}  // namespace brivanholtctl
