/*
 * Rewrites the command-line words before the parser sees them, checking the values of the options
 * it is given. The value of a secret option moves into wiping memory, and its place in the words
 * takes a placeholder: the mark followed by the secret's index. prepare_words walks the arguments
 * once, passes everything from "--" on unchanged, and returns the first refusal as a usage
 * message. Afterwards, secret_of maps a word the parser left back to its secret, and restored puts
 * the values back into any text. Both rely on the secrets keeping the order in which their
 * placeholders were numbered.
 */
#include "apps/brivanholtctl/argument_words.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace brivanholtctl {
namespace {

// What a placeholder starts with; a number, the secret's index, follows.
constexpr char kPlaceholderMark = '\0';

// Linear search by exact name. If a name is listed twice, the first entry wins.
const OptionWord* find_option(std::span<const OptionWord> options, std::string_view name) {
    auto found = std::ranges::find(options, name, &OptionWord::name);
    return found == options.end() ? nullptr : &*found;
}

// An empty value_name marks a switch, so a known name is either this or a switch. An unknown name
// is neither and passes through prepare_words untouched.
const OptionWord* value_option(std::span<const OptionWord> options, std::string_view name) {
    const OptionWord* option = find_option(options, name);
    return option && !option->value_name.empty() ? option : nullptr;
}

bool is_switch(std::span<const OptionWord> options, std::string_view name) {
    const OptionWord* option = find_option(options, name);
    return option && option->value_name.empty();
}

// The value as the words carry it: a secret's placeholder, the secret itself
// copied straight into the memory that will wipe it.
std::string value_word(const OptionWord& option, std::string_view value, PreparedWords& prepared) {
    // A value that is not secret stays in the words as given.
    if (!option.secret) return std::string(value);
    Secret<std::string>& secret = prepared.secrets.emplace_back();
    secret.writable().assign(value);
    // The index is taken after emplace_back, so the second secret gets the mark followed by "1".
    return kPlaceholderMark + std::to_string(prepared.secrets.size() - 1);
}

// The index a placeholder at the start of the text names, and its length.
std::optional<std::pair<std::size_t, std::size_t>> placeholder_at(std::string_view text, std::size_t secrets) {
    if (text.empty() || text.front() != kPlaceholderMark) return std::nullopt;
    std::size_t index = 0;
    // from_chars stops at the first non-digit, and end gives the placeholder's length. For
    // example, mark + "12x" with 13 secrets yields index 12 and length 3. Without digits it fails.
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), index);
    if (error != std::errc{} || index >= secrets) return std::nullopt;
    return std::pair{index, static_cast<std::size_t>(end - text.data())};
}

}  // namespace

Secret<std::string>* PreparedWords::secret_of(std::string_view text) {
    const auto placeholder = placeholder_at(text, secrets.size());
    // The placeholder must cover the whole text. With two secrets, mark + "10" names index 10 and
    // is refused.
    if (!placeholder || placeholder->second != text.size()) return nullptr;
    return &secrets[placeholder->first];
}

std::string PreparedWords::restored(std::string_view text) const {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t mark = std::min(text.find(kPlaceholderMark, at), text.size());
        out.append(text.substr(at, mark - at));
        if (mark == text.size()) break;
        const auto placeholder = placeholder_at(text.substr(mark), secrets.size());
        // A mark that starts no valid placeholder is copied as it is, and the scan resumes just
        // past it.
        if (!placeholder) {
            out += kPlaceholderMark;
            at = mark + 1;
            continue;
        }
        out += secrets[placeholder->first].reveal();
        at = mark + placeholder->second;
    }
    return out;
}

std::expected<PreparedWords, std::string> prepare_words(const std::vector<std::string>& args,
                                                       std::span<const OptionWord> options) {
    PreparedWords prepared;
    std::vector<std::string>& words = prepared.words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") {
            // The copy starts at "--" itself, so the parser still sees it.
            words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        const auto equals = word.find('=');
        const std::string_view name = std::string_view(word).substr(0, equals);
        // Even an empty attached value is refused for a switch: "--json=" fails.
        if (word.starts_with("--") && equals != std::string::npos && is_switch(options, name))
            return std::unexpected("unexpected value '" + word.substr(equals + 1) + "' for '" + word.substr(0, equals) +
                                   "' found; no more were expected");
        if (const OptionWord* option = word.starts_with("--") ? value_option(options, name) : nullptr;
            option && equals != std::string::npos) {
            const std::string_view value = std::string_view(word).substr(equals + 1);
            // "--store=" becomes the two words "--store" and "".
            if (value.empty()) {
                words.emplace_back(name);
                words.push_back(value_word(*option, value, prepared));
            } else {
                words.push_back(std::string(name) + "=" + value_word(*option, value, prepared));
            }
        } else if (const OptionWord* option = value_option(options, word)) {
            words.push_back(word);
            // A lone "-" is accepted as a value. A missing value at the end leaves the option
            // alone for the parser to report.
            if (i + 1 < args.size() && args[i + 1].starts_with('-') && args[i + 1] != "-")
                return std::unexpected("a value is required for '" + word + " <" + std::string(option->value_name) +
                                       ">' but none was supplied");
            if (i + 1 < args.size()) words.push_back(value_word(*option, args[++i], prepared));
        } else if (word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9') {
            return std::unexpected("unexpected argument '" + word.substr(0, 2) + "' found");
        } else {
            words.push_back(word);
        }
    }
    return prepared;
}

}  // namespace brivanholtctl
