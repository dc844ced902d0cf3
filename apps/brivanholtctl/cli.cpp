#include "apps/brivanholtctl/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "apps/brivanholtctl/argument_words.hpp"
#include "apps/brivanholtctl/help_format.hpp"
#include "selvarind/bytes/utf8.hpp"
#include "selvarind/error/debug_quote.hpp"

namespace brivanholtctl {
namespace {

using selvarind::bytes::is_utf8;
using selvarind::bytes::Secret;
constexpr const char* kVersion = "0.1.0";

// One argument as the user meets it.
struct Parameter {
    enum class Kind { positional, option, flag };
    Kind kind;
    std::string_view name;        // "IDENTITY", "--method"
    std::string_view value_name;  // options: "METHOD"
    std::string_view help;
    std::optional<std::string_view> default_value;  // options
    bool secret = false;                            // options: the parser sees a placeholder
};

// How a usage error names the argument: "<IDENTITY>", "--risk <RISK>", "--json".
std::string shown(const Parameter& parameter) {
    const std::string name(parameter.name);
    switch (parameter.kind) {
        case Parameter::Kind::positional: return "<" + name + ">";
        case Parameter::Kind::option: return name + " <" + std::string(parameter.value_name) + ">";
        case Parameter::Kind::flag: break;
    }
    return name;
}

// What the parser left for one argument: its text (the default when it was
// not given), whether a switch was set, and the option CLI11 filled.
struct Given {
    std::string text;
    bool on = false;
    const CLI::Option* option = nullptr;
    Secret<std::string>* secret = nullptr;  // the value of a secret option, taken over by its field
    bool present() const { return option != nullptr && option->count() > 0; }
};

// Converting the texts into typed values, by the type of the field they fill.
// Every rejected value is reported the same way, after the parser has run.
using Check = std::expected<void, std::string>;

std::string invalid_value(const std::string& value, const Parameter& parameter, const std::string& reason) {
    return "invalid value '" + value + "' for '" + shown(parameter) + "': " + reason;
}

Check utf8_text(const std::string& text) {
    if (!is_utf8(text)) return std::unexpected(std::string("invalid UTF-8 was detected"));
    return {};
}

// A signed 64-bit decimal integer: an optional sign, then decimal digits only.
std::expected<std::int64_t, std::string> parse_i64(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    const bool negative = text.front() == '-';
    std::string_view digits = (text.front() == '-' || text.front() == '+') ? text.substr(1) : text;
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::unexpected(std::string("invalid digit found in string"));
    // Accumulate toward the sign so the smallest value needs no special case.
    std::int64_t value = 0;
    for (char c : digits) {
        const int digit = c - '0';
        if (negative) {
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return std::unexpected(std::string("number too small to fit in target type"));
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return std::unexpected(std::string("number too large to fit in target type"));
            value = value * 10 + digit;
        }
    }
    return value;
}

Check convert(const Given& given, const Parameter&, std::string& out) {
    if (auto text = utf8_text(given.text); !text) return text;
    out = given.text;
    return {};
}

Check convert(const Given& given, const Parameter&, std::filesystem::path& out) {
    out = std::filesystem::path(given.text);
    return {};
}

Check convert(const Given& given, const Parameter&, bool& out) {
    out = given.on;
    return {};
}

Check convert(const Given& given, const Parameter& parameter, std::int64_t& out) {
    if (auto text = utf8_text(given.text); !text) return text;
    auto value = parse_i64(given.text);
    if (!value) return std::unexpected(invalid_value(given.text, parameter, value.error()));
    out = *value;
    return {};
}

// A secret option's value, which the parser knew only as its placeholder.
Check convert(const Given& given, const Parameter& parameter, Secret<std::string>& out) {
    // prepare_words puts a placeholder in every value of a secret option.
    if (given.secret == nullptr)
        return std::unexpected("the value of '" + shown(parameter) + "' did not come from the command line's words");
    if (auto text = utf8_text(given.secret->reveal()); !text) return text;
    out = std::move(*given.secret);
    return {};
}

// An identity's parser wraps its message as a CoreError.
Check convert(const Given& given, const Parameter& parameter, IdentityId& out) {
    if (auto text = utf8_text(given.text); !text) return text;
    auto id = selvarind::contracts::identity_id_from_str(given.text);
    if (!id) return std::unexpected(invalid_value(given.text, parameter, id.error().message()));
    out = *id;
    return {};
}

// A record identifier: the UUID parser's message stands bare.
template <class Tag>
Check convert(const Given& given, const Parameter& parameter, selvarind::contracts::Identifier<Tag>& out) {
    if (auto text = utf8_text(given.text); !text) return text;
    auto id = selvarind::contracts::Identifier<Tag>::parse(given.text);
    if (!id) return std::unexpected(invalid_value(given.text, parameter, id.error()));
    out = *id;
    return {};
}

// An option without a default: absent unless given.
template <class T>
Check convert(const Given& given, const Parameter& parameter, std::optional<T>& out) {
    out.reset();
    if (!given.present()) return {};
    T value{};
    if (auto converted = convert(given, parameter, value); !converted) return converted;
    out = std::move(value);
    return {};
}

// An argument declared with the field of Args that it fills.
template <class Args>
struct Argument {
    Parameter parameter;
    std::function<Check(const Given&, Args&)> fill;
};

// Whether a field holds a secret: its option's value is kept from the parser.
template <class Field>
constexpr bool holds_secret = false;
template <class Buffer>
constexpr bool holds_secret<Secret<Buffer>> = true;
template <class Field>
constexpr bool holds_secret<std::optional<Field>> = holds_secret<Field>;

template <class Args, class Field>
Argument<Args> argument(Field Args::*field, Parameter parameter) {
    parameter.secret = holds_secret<Field>;
    return {parameter,
            [field, parameter](const Given& given, Args& args) { return convert(given, parameter, args.*field); }};
}

template <class Args, class Field>
Argument<Args> positional(Field Args::*field, std::string_view name, std::string_view help = "") {
    return argument(field, {Parameter::Kind::positional, name, "", help, std::nullopt});
}

template <class Args, class Field>
Argument<Args> option(Field Args::*field, std::string_view name, std::string_view value_name, std::string_view help,
                      std::optional<std::string_view> default_value = std::nullopt) {
    return argument(field, {Parameter::Kind::option, name, value_name, help, default_value});
}

template <class Args>
Argument<Args> flag(bool Args::*field, std::string_view name, std::string_view help) {
    return argument(field, {Parameter::Kind::flag, name, "", help, std::nullopt});
}

// Fills the fields in the order the arguments are declared; the first
// rejected value is the error.
template <class Args>
Check fill_all(const std::vector<Argument<Args>>& arguments, std::span<const Given> given, Args& args) {
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (auto filled = arguments[i].fill(given[i], args); !filled) return filled;
    return {};
}

// The parsed arguments of one command, placed in the tree of commands.
template <class Args>
CliCommand to_cli_command(Args args) {
    if constexpr (std::is_constructible_v<decltype(IdentityCommand::command), Args>)
        return IdentityCommand{std::move(args)};
    else if constexpr (std::is_constructible_v<decltype(ContactCommand::command), Args>)
        return ContactCommand{std::move(args)};
    else if constexpr (std::is_constructible_v<decltype(BundleCommand::command), Args>)
        return BundleCommand{std::move(args)};
    else
        return args;
}

// A command: either a group of subcommands or one that takes arguments and
// fills its variant of CliCommand.
struct Command {
    std::string_view word;
    std::string_view about;
    std::vector<Parameter> parameters;
    std::function<std::expected<CliCommand, std::string>(std::span<const Given>)> fill;
    std::vector<Command> subcommands;
};

template <class Args>
Command command(std::string_view word, std::string_view about, std::vector<Argument<Args>> arguments = {}) {
    std::vector<Parameter> parameters;
    for (const Argument<Args>& argument : arguments) parameters.push_back(argument.parameter);
    auto fill = [arguments = std::move(arguments)](std::span<const Given> given)
        -> std::expected<CliCommand, std::string> {
        Args args{};
        if (auto filled = fill_all(arguments, given, args); !filled) return std::unexpected(filled.error());
        return to_cli_command(std::move(args));
    };
    return {word, about, std::move(parameters), std::move(fill), {}};
}

Command group(std::string_view word, std::string_view about, std::vector<Command> subcommands) {
    return {word, about, {}, {}, std::move(subcommands)};
}

// The program and its commands, in the order help lists them.
const Command& program() {
    using Add = ContactCommand::Add;
    using Verify = ContactCommand::Verify;
    using SafetyNumber = ContactCommand::SafetyNumber;
    using ReviewKeyChange = ContactCommand::ReviewKeyChange;
    using Revoke = ContactCommand::Revoke;
    using Export = BundleCommand::Export;
    using Import = BundleCommand::Import;
    static const Command tree = group("brivanholtctl", "Brivanholt local trust store", {
        group("identity", "Create or inspect the local identity", {
            command<IdentityCommand::Create>("create", "Create the local identity and a fresh store"),
            command<IdentityCommand::Show>("show", "Show the local identity (public material only)"),
        }),
        group("contact", "Manage contacts and their verification", {
            command<Add>("add", "Add a contact by identity UUID and signing key (hex, 64 chars)", {
                positional(&Add::identity, "IDENTITY"),
                positional(&Add::signing_key, "SIGNING_KEY", "Contact's public signing key, hex"),
            }),
            command<Verify>("verify", "Record a verification ceremony result for a contact", {
                positional(&Verify::contact, "CONTACT"),
                option(&Verify::method, "--method", "METHOD", "qr | safety-number | fingerprint", "safety-number"),
                flag(&Verify::matched, "--matched", "Did the comparison match?"),
                positional(&Verify::signing_key, "SIGNING_KEY", "The contact's signing key that was verified, hex"),
            }),
            command<SafetyNumber>("safety-number", "Show the safety number between the local identity and a contact", {
                positional(&SafetyNumber::contact, "CONTACT"),
                positional(&SafetyNumber::signing_key, "SIGNING_KEY", "The contact's public signing key, hex"),
                positional(&SafetyNumber::exchange_key, "EXCHANGE_KEY", "The contact's public exchange key, hex"),
                option(&SafetyNumber::context, "--context", "CONTEXT", "Protocol context the number is bound to",
                       "orvenmast/pairing"),
            }),
            command<ContactCommand::List>("list", "List contacts with their trust states"),
            command<ReviewKeyChange>("review-key-change", "Review a pending key change: accept or reject", {
                positional(&ReviewKeyChange::review, "REVIEW"),
                positional(&ReviewKeyChange::decision, "DECISION", "accept | reject"),
            }),
            command<Revoke>("revoke", "Revoke a contact's identity. Terminal and signed", {
                positional(&Revoke::contact, "CONTACT"),
                option(&Revoke::reason, "--reason", "REASON", "", "operator revocation"),
            }),
        }),
        group("bundle", "Export or import signed trust bundles", {
            command<Export>("export", "Export the shareable trust state as a signed bundle file", {
                positional(&Export::out, "OUT"),
                option(&Export::expires_in, "--expires-in", "EXPIRES_IN", "Optional validity in seconds"),
            }),
            command<Import>("import", "Import a signed bundle file (verifies before touching anything)", {
                positional(&Import::file, "FILE"),
                positional(&Import::exporter_key, "EXPORTER_KEY", "The exporter's public signing key, hex"),
            }),
        }),
        command<Decide>("decide", "Ask the engine for a trust decision", {
            positional(&Decide::identity, "IDENTITY", "Identity UUID to decide about"),
            option(&Decide::risk, "--risk", "RISK", "low | standard | high", "standard"),
        }),
    });
    return tree;
}

// Valid on the program and after any command word. The passphrase falls back
// to the variable when the option is absent.
const std::vector<Argument<Cli>>& global_arguments() {
    static const std::vector<Argument<Cli>> arguments{
        option(&Cli::store, "--store", "STORE", "Path to the encrypted trust store", "brivanholt.store"),
        option(&Cli::passphrase, "--passphrase", "PASSPHRASE",
               "Store passphrase. Prefer BRIVANHOLT_PASSPHRASE; flag exists for scripts"),
        flag(&Cli::json, "--json", "Emit JSON instead of human-readable text"),
        flag(&Cli::yes, "--yes", "Confirm a trust-changing operation non-interactively"),
    };
    return arguments;
}

// Every option, for the rewriting of the words.
void collect_option(const Parameter& parameter, std::vector<OptionWord>& options) {
    if (parameter.kind != Parameter::Kind::positional)
        options.push_back({parameter.name, parameter.value_name, parameter.secret});
}

void collect_options(const Command& command, std::vector<OptionWord>& options) {
    for (const Parameter& parameter : command.parameters) collect_option(parameter, options);
    for (const Command& sub : command.subcommands) collect_options(sub, options);
}

std::vector<OptionWord> option_words() {
    std::vector<OptionWord> options;
    for (const Argument<Cli>& global : global_arguments()) collect_option(global.parameter, options);
    collect_options(program(), options);
    return options;
}

// One command as defined in CLI11, with the values its arguments leave.
struct Node {
    const CLI::App* app;
    const Command* command;  // none for a `help` command
    std::vector<Given> given;
};

// Every command carries its own copy of the global options, so they may
// stand before or after the command words; depth tells which copy was given
// nearest the end.
struct GlobalCopy {
    int depth;
    const CLI::Option* option;
};

struct Definition {
    CLI::App app{std::string(program().about), std::string(program().word)};
    std::deque<Node> nodes;  // stable: CLI11 writes into their values
    std::vector<std::vector<GlobalCopy>> globals = std::vector<std::vector<GlobalCopy>>(global_arguments().size());
    std::vector<std::string> help_words;

    const Node& node(const CLI::App* app) const {
        return *std::ranges::find(nodes, app, &Node::app);
    }
};

CLI::Option* define_argument(CLI::App& app, const Parameter& parameter, Given& given) {
    const std::string name(parameter.name);
    const std::string help(parameter.help);
    switch (parameter.kind) {
        case Parameter::Kind::positional:
            return app.add_option(name, given.text, help)->required()->type_name("");
        case Parameter::Kind::option: {
            CLI::Option* option = app.add_option(name, given.text, help)->type_name(std::string(parameter.value_name));
            if (!parameter.default_value) return option;
            given.text = *parameter.default_value;
            return option->capture_default_str();
        }
        case Parameter::Kind::flag: break;
    }
    return app.add_flag(name, given.on, help)->disable_flag_override();
}

// The copies of the global options are read from CLI11 after parsing.
CLI::Option* define_global(CLI::App& app, const Parameter& parameter) {
    const std::string name(parameter.name);
    const std::string help(parameter.help);  // const: a description, not a variable to fill
    if (parameter.kind == Parameter::Kind::flag) return app.add_flag(name)->description(help)->disable_flag_override();
    CLI::Option* option = app.add_option(name, help)->type_name(std::string(parameter.value_name));
    return parameter.default_value ? option->default_str(std::string(*parameter.default_value)) : option;
}

// After each command's own arguments, so that help lists those first.
void add_globals(CLI::App& app, int depth, Definition& def) {
    for (std::size_t i = 0; i < global_arguments().size(); ++i)
        def.globals[i].push_back({depth, define_global(app, global_arguments()[i].parameter)});
}

// The parser's `help` subcommand, taking the words of the command whose
// help is wanted.
void add_help_command(CLI::App& parent, Definition& def) {
    CLI::App* help = parent.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    help->add_option("COMMAND", def.help_words, "Print help for the subcommand(s)");
    help->require_subcommand(0, 1);
    def.nodes.push_back(Node{help, nullptr, {}});
}

void define_command(CLI::App& app, const Command& command, int depth, Definition& def) {
    Node& node = def.nodes.emplace_back(Node{&app, &command, std::vector<Given>(command.parameters.size())});
    for (std::size_t i = 0; i < command.parameters.size(); ++i)
        node.given[i].option = define_argument(app, command.parameters[i], node.given[i]);
    for (const Command& sub : command.subcommands)
        define_command(*app.add_subcommand(std::string(sub.word), std::string(sub.about)), sub, depth + 1, def);
    if (!command.subcommands.empty()) add_help_command(app, def);
    add_globals(app, depth, def);
    app.require_subcommand(0, 1);
}

std::unique_ptr<Definition> define() {
    auto def = std::make_unique<Definition>();
    CLI::App& app = def->app;
    app.formatter(std::make_shared<HelpFormatter>());
    app.group("Commands");
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", app.get_name() + " " + kVersion, "Print version");
    define_command(app, program(), 0, *def);
    return def;
}

// A usage error may quote any word it was given: bytes that are not UTF-8
// are shown as U+FFFD, as results show a path, and control characters are
// escaped, as in every error line. `detail` is the program's own text, put
// on lines of its own below the message.
ParseExit usage_error(const std::string& message, std::string_view detail = "") {
    const std::string text = selvarind::error::escape_controls(message);
    return ParseExit{2, "", "error: " + text + std::string(detail) + "\n\nFor more information, try '--help'.\n"};
}

// The copy of a global option given nearest the end; a copy given twice is
// an error, as it would be for any other option.
std::expected<const CLI::Option*, std::string> given_global(const std::vector<GlobalCopy>& copies,
                                                            const Parameter& parameter) {
    const CLI::Option* chosen = nullptr;
    int depth = -1;
    for (const GlobalCopy& copy : copies) {
        if (copy.option->count() > 1)
            return std::unexpected("the argument '" + shown(parameter) + "' cannot be used multiple times");
        if (copy.option->count() == 1 && copy.depth > depth) {
            chosen = copy.option;
            depth = copy.depth;
        }
    }
    return chosen;
}

Given global_value(const Parameter& parameter, const CLI::Option* chosen, PreparedWords& words) {
    Given given{std::string(parameter.default_value.value_or("")), chosen != nullptr, chosen};
    if (chosen && parameter.kind == Parameter::Kind::option) given.text = chosen->results().front();
    if (chosen && parameter.secret) given.secret = words.secret_of(given.text);
    return given;
}

std::expected<Cli, std::string> fill_cli(const Node& chosen, const Definition& def, PreparedWords& words,
                                         std::optional<Secret<std::string>>& env_passphrase) {
    std::vector<Given> given;
    for (std::size_t i = 0; i < global_arguments().size(); ++i) {
        auto copy = given_global(def.globals[i], global_arguments()[i].parameter);
        if (!copy) return std::unexpected(copy.error());
        given.push_back(global_value(global_arguments()[i].parameter, *copy, words));
    }
    Cli cli;
    if (auto filled = fill_all(global_arguments(), given, cli); !filled) return std::unexpected(filled.error());
    if (!cli.passphrase && env_passphrase) {
        if (auto text = utf8_text(env_passphrase->reveal()); !text) return std::unexpected(text.error());
        cli.passphrase = std::move(env_passphrase);
    }
    auto command = chosen.command->fill(chosen.given);
    if (!command) return std::unexpected(command.error());
    cli.command = std::move(*command);
    return cli;
}

std::vector<CLI::App*> selected_chain(CLI::App& app) {
    std::vector<CLI::App*> chain{&app};
    while (!chain.back()->get_subcommands().empty()) chain.push_back(chain.back()->get_subcommands().front());
    return chain;
}

std::string chain_name(const std::vector<CLI::App*>& chain) {
    std::string name;
    for (const CLI::App* app : chain) name += (name.empty() ? "" : " ") + app->get_name();
    return name;
}

// The help of the last command of the chain. App::help would show the help
// of a subcommand selected below it instead.
std::string help_text(const std::vector<CLI::App*>& chain) {
    const CLI::App* app = chain.back();
    return app->get_formatter()->make_help(app, chain_name(chain), CLI::AppFormatMode::Normal);
}

// `help WORDS...`: the help of the command those words name.
ParseExit help_for(std::vector<CLI::App*> chain, const std::vector<std::string>& words) {
    chain.pop_back();  // the help command itself
    for (const std::string& word : words) {
        auto subs = chain.back()->get_subcommands([&](CLI::App* sub) { return sub->get_name() == word; });
        if (subs.empty()) return usage_error("unrecognized subcommand '" + word + "'");
        chain.push_back(subs.front());
    }
    return ParseExit{0, help_text(chain), ""};
}

// A command that needs a subcommand and got none: its help when nothing at
// all was given to it, otherwise a usage error naming it.
ParseExit missing_subcommand(const std::vector<CLI::App*>& chain, bool no_arguments) {
    CLI::App* app = chain.back();
    std::size_t given = 0;
    for (const CLI::Option* option : app->get_options()) given += option->count();
    const bool nothing_given = chain.size() == 1 ? no_arguments : given == 0;
    if (nothing_given) return ParseExit{2, "", help_text(chain)};
    std::string names;
    for (const CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; }))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return usage_error("'" + chain_name(chain) + "' requires a subcommand but one was not provided",
                       "\n  [subcommands: " + names + "]");
}

bool looks_like_option(const std::string& word) { return word.size() > 1 && word.front() == '-'; }

// Every word after "--" is a value. CLI11 hands such words back to the
// parent command once the chosen command's positionals are filled, and the
// parent then reads "--json" or "--store=x" as an option. Positionals take
// the words after "--" in order, and no positional value before "--" looks
// like an option, so the option-looking values of the chosen command are
// exactly the first ones after "--"; the next one was taken as an option.
std::optional<std::string> option_after_separator(const std::vector<std::string>& args, const CLI::App& command) {
    const auto separator = std::ranges::find(args, "--");
    if (separator == args.end()) return std::nullopt;
    std::vector<std::string> after;
    std::copy_if(separator + 1, args.end(), std::back_inserter(after), looks_like_option);
    std::size_t taken = 0;
    for (const CLI::Option* option : command.get_options())
        if (option->get_positional()) taken += std::ranges::count_if(option->results(), looks_like_option);
    if (taken >= after.size()) return std::nullopt;
    return after[taken];
}

}  // namespace

std::expected<Cli, ParseExit> parse_cli(const std::vector<std::string>& args,
                                        std::optional<Secret<std::string>> env_passphrase) {
    auto words = prepare_words(args, option_words());
    if (!words) return std::unexpected(usage_error(words.error()));
    // A message of the parser may quote a word with a secret's placeholder
    // in it: it shows the word as it was given.
    const auto parser_error = [&](std::string_view message) { return usage_error(words->restored(message)); };
    auto def = define();
    std::vector<std::string> reversed(words->words.rbegin(), words->words.rend());
    try {
        def->app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return std::unexpected(ParseExit{0, def->app.help(), ""});
    } catch (const CLI::CallForVersion& version) {
        return std::unexpected(ParseExit{0, std::string(version.what()) + "\n", ""});
    } catch (const CLI::ExtrasError& error) {
        // CLI11 lists the extra words back to front, with the "--" it kept
        // as a marker among them; name the first real one.
        const std::vector<std::string> extras = def->app.remaining(true);
        const auto first = std::ranges::find_if(extras, [](const std::string& word) { return word != "--"; });
        if (first == extras.end()) return std::unexpected(parser_error(error.what()));
        return std::unexpected(parser_error("unexpected argument '" + *first + "' found"));
    } catch (const CLI::ParseError& error) {
        return std::unexpected(parser_error(error.what()));
    }
    const std::vector<CLI::App*> chain = selected_chain(def->app);
    if (auto word = option_after_separator(args, *chain.back()))
        return std::unexpected(usage_error("unexpected argument '" + *word + "' found"));
    const Node& chosen = def->node(chain.back());
    if (!chosen.command) return std::unexpected(help_for(chain, def->help_words));
    if (!chosen.command->subcommands.empty()) return std::unexpected(missing_subcommand(chain, args.empty()));
    auto cli = fill_cli(chosen, *def, *words, env_passphrase);
    if (!cli) return std::unexpected(parser_error(cli.error()));
    return std::move(*cli);
}

}  // namespace brivanholtctl
