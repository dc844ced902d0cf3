/*
 * Formats the CLI11 help text for this tool. The order is description, usage line, subcommands,
 * positional arguments under the label "Arguments", then option groups, with trailing spaces
 * stripped from every line. Option rows list short names before long ones and add "[default: …]"
 * when a default string is set. Only --passphrase gets an [env: …] note, which names the variable
 * and never its value.
 */
#include "apps/brivanholtctl/help_format.hpp"

namespace brivanholtctl {
namespace {

// Only named in help; the variable's value is not read in this file.
constexpr const char* kPassphraseVariable = "BRIVANHOLT_PASSPHRASE";

// Only subcommands with a name count, so an unnamed one does not add <COMMAND> to the usage line.
bool has_commands(const CLI::App* app) {
    return !app->get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); }).empty();
}

// The column layout pads arguments that have no help text.
std::string without_trailing_blanks(const std::string& text) {
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        // On an all-blank line find_last_not_of returns npos, and npos + 1 wraps to 0, so that
        // line becomes empty.
        line = line.substr(0, line.find_last_not_of(' ') + 1);
        result.append(line);
        // A newline is put back only where one was found, so a text without a final newline keeps
        // lacking one.
        if (end < text.size()) result += '\n';
        start = end + 1;
    }
    return result;
}

}  // namespace

HelpFormatter::HelpFormatter() {
    label("Positionals", "Arguments");
    // Names are padded to 34 columns; on rows without help that padding is what
    // without_trailing_blanks removes.
    column_width(34);
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
    std::string help;
    if (!app->get_description().empty()) help += app->get_description() + "\n\n";
    help += make_usage(app, name);
    help += make_subcommands(app, mode);
    help += make_positionals(app);
    help += make_groups(app, mode);
    return without_trailing_blanks(help);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    std::string usage = "Usage: " + name;
    if (!app->get_options([](const CLI::Option* opt) { return opt->nonpositional(); }).empty()) usage += " [OPTIONS]";
    for (const CLI::Option* opt : app->get_options([](const CLI::Option* opt) { return opt->get_positional(); }))
        usage += " " + make_option_usage(opt);
    if (has_commands(app)) usage += " <COMMAND>";
    return usage + "\n";
}

std::string HelpFormatter::make_option_name(const CLI::Option* option, bool is_positional) const {
    if (is_positional) return make_option_usage(option);
    std::string names;
    for (const std::string& short_name : option->get_snames()) names += "-" + short_name + ", ";
    for (const std::string& long_name : option->get_lnames()) names += "--" + long_name + ", ";
    // Cuts the last ", ", giving for example "-h, --help".
    return names.substr(0, names.size() - 2);
}

std::string HelpFormatter::make_option_usage(const CLI::Option* option) const {
    const std::string name = "<" + option->get_name(true, false) + ">";
    // A positional that takes more than one value shows as "[NAME]..." instead of "<NAME>".
    return option->get_expected_max() > 1 ? "[" + name.substr(1, name.size() - 2) + "]..." : name;
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    // Positionals get no type suffix, because their name already serves as the placeholder.
    if (option->get_type_name().empty() || option->get_positional()) return "";
    return " <" + option->get_type_name() + ">";
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    std::string desc = option->get_description();
    auto append = [&](const std::string& note) { desc += (desc.empty() ? "" : " ") + note; };
    if (!option->get_default_str().empty()) append("[default: " + option->get_default_str() + "]");
    // Compared against the full name with its dashes.
    if (option->get_name() == "--passphrase") append(std::string("[env: ") + kPassphraseVariable + "]");
    return desc;
}

}  // namespace brivanholtctl
