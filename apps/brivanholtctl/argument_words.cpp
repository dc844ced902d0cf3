#include "apps/brivanholtctl/argument_words.hpp"

#include <algorithm>

namespace brivanholtctl {
namespace {

const OptionWord* find_option(std::span<const OptionWord> options, std::string_view name) {
    auto found = std::ranges::find(options, name, &OptionWord::name);
    return found == options.end() ? nullptr : &*found;
}

const OptionWord* value_option(std::span<const OptionWord> options, std::string_view name) {
    const OptionWord* option = find_option(options, name);
    return option && !option->value_name.empty() ? option : nullptr;
}

bool is_switch(std::span<const OptionWord> options, std::string_view name) {
    const OptionWord* option = find_option(options, name);
    return option && option->value_name.empty();
}

}  // namespace

std::expected<std::vector<std::string>, std::string> prepare_words(const std::vector<std::string>& args,
                                                                   std::span<const OptionWord> options) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") {
            words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        const auto equals = word.find('=');
        if (word.starts_with("--") && equals != std::string::npos &&
            is_switch(options, std::string_view(word).substr(0, equals)))
            return std::unexpected("unexpected value '" + word.substr(equals + 1) + "' for '" + word.substr(0, equals) +
                                   "' found; no more were expected");
        words.push_back(word);
        if (word.ends_with('=') && value_option(options, std::string_view(word).substr(0, word.size() - 1))) {
            words.back().pop_back();
            words.emplace_back();
        } else if (const OptionWord* option = value_option(options, word)) {
            if (i + 1 < args.size() && args[i + 1].starts_with('-') && args[i + 1] != "-")
                return std::unexpected("a value is required for '" + word + " <" + std::string(option->value_name) +
                                       ">' but none was supplied");
            if (i + 1 < args.size()) words.push_back(args[++i]);
        } else if (word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9') {
            return std::unexpected("unexpected argument '" + word.substr(0, 2) + "' found");
        }
    }
    return words;
}

}  // namespace brivanholtctl
