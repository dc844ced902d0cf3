#include "apps/brivanholtctl/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>

#include "apps/brivanholtctl/help_format.hpp"
#include "selvarind/bytes/utf8.hpp"

namespace brivanholtctl {
namespace {

using selvarind::bytes::is_utf8;

constexpr const char* kProgram = "brivanholtctl";
constexpr const char* kVersion = "0.1.0";

// Options that take a value, with their value names. No value of theirs may
// be a separate word that begins with a hyphen.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kValueOptions{{
    {"--store", "STORE"},
    {"--passphrase", "PASSPHRASE"},
    {"--method", "METHOD"},
    {"--context", "CONTEXT"},
    {"--reason", "REASON"},
    {"--expires-in", "EXPIRES_IN"},
    {"--risk", "RISK"},
}};

// Switches take no value, not even an attached one ("--json=true").
constexpr std::array<std::string_view, 3> kSwitches{"--json", "--yes", "--matched"};

// The raw argument texts as the parser leaves them. They are converted into
// a Cli afterwards so that every rejected value is reported the same way.
struct Texts {
    std::string identity;
    std::string signing_key;
    std::string contact;
    std::string exchange_key;
    std::string review;
    std::string decision;
    std::string out;
    std::string file;
    std::string exporter_key;
    std::string expires_in;
    std::string method = "safety-number";
    std::string context = "orvenmast/pairing";
    std::string reason = "operator revocation";
    std::string risk = "standard";
    bool matched = false;
    std::vector<std::string> help_words;
};

// Every command carries its own copy of the global options, so they may
// stand before or after the command words; depth tells which copy was given
// nearest the end.
struct GlobalCopy {
    int depth;
    CLI::Option* option;
};

struct Definition {
    CLI::App app{"Brivanholt local trust store", kProgram};
    Texts texts;
    std::vector<GlobalCopy> store;
    std::vector<GlobalCopy> passphrase;
    std::vector<GlobalCopy> json;
    std::vector<GlobalCopy> yes;
    CLI::Option* expires_in = nullptr;
};

ParseExit usage_error(const std::string& message) {
    return ParseExit{2, "", "error: " + message + "\n\nFor more information, try '--help'.\n"};
}

std::string invalid_value(const std::string& value, std::string_view argument, const std::string& reason) {
    return "invalid value '" + value + "' for '" + std::string(argument) + "': " + reason;
}

void add_globals(CLI::App& app, int depth, Definition& def) {
    def.store.push_back({depth, app.add_option("--store", "Path to the encrypted trust store")
                                    ->type_name("STORE")
                                    ->default_str("brivanholt.store")});
    def.passphrase.push_back(
        {depth, app.add_option("--passphrase", "Store passphrase. Prefer BRIVANHOLT_PASSPHRASE; flag exists for scripts")
                    ->type_name("PASSPHRASE")});
    def.json.push_back({depth, app.add_flag("--json")->description("Emit JSON instead of human-readable text")->disable_flag_override()});
    def.yes.push_back(
        {depth, app.add_flag("--yes")->description("Confirm a trust-changing operation non-interactively")->disable_flag_override()});
}

// After each command's own arguments, so that help lists those first.
void add_globals_everywhere(CLI::App& app, int depth, Definition& def) {
    add_globals(app, depth, def);
    for (CLI::App* sub : app.get_subcommands([](CLI::App* sub) { return sub->get_name() != "help"; }))
        add_globals_everywhere(*sub, depth + 1, def);
}

// The parser's `help` subcommand, taking the words of the command whose
// help is wanted.
void add_help_command(CLI::App& parent, Definition& def) {
    CLI::App* help = parent.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    help->add_option("COMMAND", def.texts.help_words, "Print help for the subcommand(s)");
}

CLI::Option* positional(CLI::App& app, const char* name, std::string& text, const char* help = "") {
    return app.add_option(name, text, help)->required()->type_name("");
}

CLI::Option* text_option(CLI::App& app, const char* name, const char* value_name, std::string& text,
                         const char* help) {
    return app.add_option(name, text, help)->type_name(value_name)->capture_default_str();
}

void define_identity(CLI::App& app, Definition& def) {
    CLI::App* identity = app.add_subcommand("identity", "Create or inspect the local identity");
    identity->add_subcommand("create", "Create the local identity and a fresh store");
    identity->add_subcommand("show", "Show the local identity (public material only)");
    add_help_command(*identity, def);
}

void define_contact(CLI::App& app, Definition& def) {
    Texts& t = def.texts;
    CLI::App* contact = app.add_subcommand("contact", "Manage contacts and their verification");

    CLI::App* add = contact->add_subcommand("add", "Add a contact by identity UUID and signing key (hex, 64 chars)");
    positional(*add, "IDENTITY", t.identity);
    positional(*add, "SIGNING_KEY", t.signing_key, "Contact's public signing key, hex");

    CLI::App* verify = contact->add_subcommand("verify", "Record a verification ceremony result for a contact");
    positional(*verify, "CONTACT", t.contact);
    text_option(*verify, "--method", "METHOD", t.method, "qr | safety-number | fingerprint");
    verify->add_flag("--matched", t.matched, "Did the comparison match?")->disable_flag_override();
    positional(*verify, "SIGNING_KEY", t.signing_key, "The contact's signing key that was verified, hex");

    CLI::App* safety = contact->add_subcommand("safety-number",
                                   "Show the safety number between the local identity and a contact");
    positional(*safety, "CONTACT", t.contact);
    positional(*safety, "SIGNING_KEY", t.signing_key, "The contact's public signing key, hex");
    positional(*safety, "EXCHANGE_KEY", t.exchange_key, "The contact's public exchange key, hex");
    text_option(*safety, "--context", "CONTEXT", t.context, "Protocol context the number is bound to");

    contact->add_subcommand("list", "List contacts with their trust states");

    CLI::App* review =
        contact->add_subcommand("review-key-change", "Review a pending key change: accept or reject");
    positional(*review, "REVIEW", t.review);
    positional(*review, "DECISION", t.decision, "accept | reject");

    CLI::App* revoke = contact->add_subcommand("revoke", "Revoke a contact's identity. Terminal and signed");
    positional(*revoke, "CONTACT", t.contact);
    text_option(*revoke, "--reason", "REASON", t.reason, "");

    add_help_command(*contact, def);
}

void define_bundle(CLI::App& app, Definition& def) {
    Texts& t = def.texts;
    CLI::App* bundle = app.add_subcommand("bundle", "Export or import signed trust bundles");

    CLI::App* export_ =
        bundle->add_subcommand("export", "Export the shareable trust state as a signed bundle file");
    positional(*export_, "OUT", t.out);
    def.expires_in =
        export_->add_option("--expires-in", t.expires_in, "Optional validity in seconds")->type_name("EXPIRES_IN");

    CLI::App* import =
        bundle->add_subcommand("import", "Import a signed bundle file (verifies before touching anything)");
    positional(*import, "FILE", t.file);
    positional(*import, "EXPORTER_KEY", t.exporter_key, "The exporter's public signing key, hex");

    add_help_command(*bundle, def);
}

void define_decide(CLI::App& app, Definition& def) {
    CLI::App* decide = app.add_subcommand("decide", "Ask the engine for a trust decision");
    positional(*decide, "IDENTITY", def.texts.identity, "Identity UUID to decide about");
    text_option(*decide, "--risk", "RISK", def.texts.risk, "low | standard | high");
}

void require_one_subcommand_at_most(CLI::App& app) {
    app.require_subcommand(0, 1);
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) require_one_subcommand_at_most(*sub);
}

std::unique_ptr<Definition> define() {
    auto def = std::make_unique<Definition>();
    CLI::App& app = def->app;
    app.formatter(std::make_shared<HelpFormatter>());
    app.group("Commands");
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", std::string(kProgram) + " " + kVersion, "Print version");
    define_identity(app, *def);
    define_contact(app, *def);
    define_bundle(app, *def);
    define_decide(app, *def);
    add_help_command(app, *def);
    add_globals_everywhere(app, 0, *def);
    require_one_subcommand_at_most(app);
    return def;
}

const std::pair<std::string_view, std::string_view>* value_option(std::string_view word) {
    auto found = std::ranges::find(kValueOptions, word, &std::pair<std::string_view, std::string_view>::first);
    return found == kValueOptions.end() ? nullptr : &*found;
}

// Three gaps of CLI11 are closed here, before it sees the words. It would
// take a separate word such as "-60" as the value of the option before it,
// and read "-60" standing alone as a positional: both are refused, such a
// value must be attached with "=". It reads "--passphrase=" as an option
// still waiting for its value: that is an empty value, passed on as a word
// of its own. And it lets a switch take an attached value: refused.
std::expected<std::vector<std::string>, std::string> prepare_words(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") {
            words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        const auto equals = word.find('=');
        if (word.starts_with("--") && equals != std::string::npos &&
            std::ranges::find(kSwitches, std::string_view(word).substr(0, equals)) != kSwitches.end())
            return std::unexpected("unexpected value '" + word.substr(equals + 1) + "' for '" + word.substr(0, equals) +
                                   "' found; no more were expected");
        words.push_back(word);
        if (word.ends_with('=') && value_option(std::string_view(word).substr(0, word.size() - 1))) {
            words.back().pop_back();
            words.emplace_back();
        } else if (auto option = value_option(word)) {
            if (i + 1 < args.size() && args[i + 1].starts_with('-') && args[i + 1] != "-")
                return std::unexpected("a value is required for '" + word + " <" + std::string(option->second) +
                                       ">' but none was supplied");
            if (i + 1 < args.size()) words.push_back(args[++i]);
        } else if (word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9') {
            return std::unexpected("unexpected argument '" + word.substr(0, 2) + "' found");
        }
    }
    return words;
}

// Rust's i64 parser: an optional sign, then decimal digits only.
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

std::expected<std::string, std::string> text_arg(const std::string& text) {
    if (!is_utf8(text)) return std::unexpected(std::string("invalid UTF-8 was detected"));
    return text;
}

std::expected<IdentityId, std::string> identity_arg(const std::string& text, std::string_view argument) {
    if (!is_utf8(text)) return std::unexpected(std::string("invalid UTF-8 was detected"));
    auto id = selvarind::contracts::identity_id_from_str(text);
    if (!id) return std::unexpected(invalid_value(text, argument, id.error().message()));
    return *id;
}

template <class Id>
std::expected<Id, std::string> record_id_arg(const std::string& text, std::string_view argument) {
    if (!is_utf8(text)) return std::unexpected(std::string("invalid UTF-8 was detected"));
    auto id = Id::parse(text);
    if (!id) return std::unexpected(invalid_value(text, argument, id.error()));
    return *id;
}

std::expected<std::optional<std::int64_t>, std::string> expires_in_arg(const Definition& def) {
    if (def.expires_in->count() == 0) return std::nullopt;
    const std::string& text = def.texts.expires_in;
    if (!is_utf8(text)) return std::unexpected(std::string("invalid UTF-8 was detected"));
    auto value = parse_i64(text);
    if (!value) return std::unexpected(invalid_value(text, "--expires-in <EXPIRES_IN>", value.error()));
    return *value;
}

// Runs the checks in order and builds the value only when all pass.
#define TRY_ARG(name, expr)                              \
    auto name = (expr);                                  \
    if (!name) return std::unexpected(std::move(name.error()))

std::expected<CliCommand, std::string> contact_command(const std::string& word, const Definition& def) {
    const Texts& t = def.texts;
    if (word == "add") {
        TRY_ARG(identity, identity_arg(t.identity, "<IDENTITY>"));
        TRY_ARG(key, text_arg(t.signing_key));
        return ContactCommand{ContactCommand::Add{*identity, *key}};
    }
    if (word == "verify") {
        TRY_ARG(contact, record_id_arg<ContactId>(t.contact, "<CONTACT>"));
        TRY_ARG(method, text_arg(t.method));
        TRY_ARG(key, text_arg(t.signing_key));
        return ContactCommand{ContactCommand::Verify{*contact, *method, t.matched, *key}};
    }
    if (word == "safety-number") {
        TRY_ARG(contact, record_id_arg<ContactId>(t.contact, "<CONTACT>"));
        TRY_ARG(key, text_arg(t.signing_key));
        TRY_ARG(exchange, text_arg(t.exchange_key));
        TRY_ARG(context, text_arg(t.context));
        return ContactCommand{ContactCommand::SafetyNumber{*contact, *key, *exchange, *context}};
    }
    if (word == "list") return ContactCommand{ContactCommand::List{}};
    if (word == "review-key-change") {
        TRY_ARG(review, record_id_arg<KeyChangeId>(t.review, "<REVIEW>"));
        TRY_ARG(decision, text_arg(t.decision));
        return ContactCommand{ContactCommand::ReviewKeyChange{*review, *decision}};
    }
    TRY_ARG(contact, record_id_arg<ContactId>(t.contact, "<CONTACT>"));
    TRY_ARG(reason, text_arg(t.reason));
    return ContactCommand{ContactCommand::Revoke{*contact, *reason}};
}

std::expected<CliCommand, std::string> chosen_command(const std::vector<CLI::App*>& chain, const Definition& def) {
    const std::string& group = chain.at(1)->get_name();
    const std::string word = chain.size() > 2 ? chain[2]->get_name() : "";
    const Texts& t = def.texts;
    if (group == "identity") {
        if (word == "create") return IdentityCommand{IdentityCommand::Create{}};
        return IdentityCommand{IdentityCommand::Show{}};
    }
    if (group == "contact") return contact_command(word, def);
    if (group == "bundle") {
        if (word == "export") {
            TRY_ARG(expires_in, expires_in_arg(def));
            return BundleCommand{BundleCommand::Export{std::filesystem::path(t.out), *expires_in}};
        }
        TRY_ARG(key, text_arg(t.exporter_key));
        return BundleCommand{BundleCommand::Import{std::filesystem::path(t.file), *key}};
    }
    TRY_ARG(identity, identity_arg(t.identity, "<IDENTITY>"));
    TRY_ARG(risk, text_arg(t.risk));
    return Decide{*identity, *risk};
}

#undef TRY_ARG

// The copy of a global option given nearest the end; a copy given twice is
// an error, as it would be for any other option.
std::expected<const CLI::Option*, std::string> given_global(const std::vector<GlobalCopy>& copies,
                                                            const std::string& display) {
    const CLI::Option* chosen = nullptr;
    int depth = -1;
    for (const GlobalCopy& copy : copies) {
        if (copy.option->count() > 1)
            return std::unexpected("the argument '" + display + "' cannot be used multiple times");
        if (copy.option->count() == 1 && copy.depth > depth) {
            chosen = copy.option;
            depth = copy.depth;
        }
    }
    return chosen;
}

std::expected<Cli, std::string> fill_cli(const std::vector<CLI::App*>& chain, const Definition& def,
                                         const std::optional<std::string>& env_passphrase) {
    auto store = given_global(def.store, "--store <STORE>");
    if (!store) return std::unexpected(store.error());
    auto passphrase = given_global(def.passphrase, "--passphrase <PASSPHRASE>");
    if (!passphrase) return std::unexpected(passphrase.error());
    auto json = given_global(def.json, "--json");
    if (!json) return std::unexpected(json.error());
    auto yes = given_global(def.yes, "--yes");
    if (!yes) return std::unexpected(yes.error());

    Cli cli;
    cli.store = std::filesystem::path(*store ? (*store)->results().front() : std::string("brivanholt.store"));
    cli.passphrase = *passphrase ? std::optional<std::string>((*passphrase)->results().front()) : env_passphrase;
    if (cli.passphrase && !is_utf8(*cli.passphrase)) return std::unexpected(std::string("invalid UTF-8 was detected"));
    cli.json = *json != nullptr;
    cli.yes = *yes != nullptr;
    auto command = chosen_command(chain, def);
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

bool has_subcommands(CLI::App* app) {
    return !app->get_subcommands([](CLI::App*) { return true; }).empty();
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
    return usage_error("'" + chain_name(chain) + "' requires a subcommand but one was not provided\n  [subcommands: " +
                       names + "]");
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
                                        const std::optional<std::string>& env_passphrase) {
    auto words = prepare_words(args);
    if (!words) return std::unexpected(usage_error(words.error()));
    auto def = define();
    std::vector<std::string> reversed(words->rbegin(), words->rend());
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
        if (first == extras.end()) return std::unexpected(usage_error(error.what()));
        return std::unexpected(usage_error("unexpected argument '" + *first + "' found"));
    } catch (const CLI::ParseError& error) {
        return std::unexpected(usage_error(error.what()));
    }
    const std::vector<CLI::App*> chain = selected_chain(def->app);
    if (auto word = option_after_separator(args, *chain.back()))
        return std::unexpected(usage_error("unexpected argument '" + *word + "' found"));
    if (chain.back()->get_name() == "help") return std::unexpected(help_for(chain, def->texts.help_words));
    if (has_subcommands(chain.back())) return std::unexpected(missing_subcommand(chain, args.empty()));
    auto cli = fill_cli(chain, *def, env_passphrase);
    if (!cli) return std::unexpected(usage_error(cli.error()));
    return std::move(*cli);
}

}  // namespace brivanholtctl
