#pragma once
// The words of the command line, rewritten before CLI11 sees them.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "selvarind/bytes/secret.hpp"

namespace brivanholtctl {

using selvarind::bytes::Secret;

// An option as the rewriting knows it.
struct OptionWord {
    std::string_view name;        // "--store"
    std::string_view value_name;  // "STORE"; empty for a switch, which takes no value
    bool secret = false;          // its value never reaches the parser
};

// The words for CLI11, and the values of the secret options taken out of
// them. CLI11 copies the words it parses and releases the copies unwiped, so
// it never sees a secret: each value stands in the words as a placeholder
// that no argument can be, for it holds a NUL byte.
struct PreparedWords {
    std::vector<std::string> words;
    std::vector<Secret<std::string>> secrets;  // the placeholders' values, in order

    // The secret that the text, a value the parser left, stands for; none
    // for any other text.
    Secret<std::string>* secret_of(std::string_view text);
    // The text with each placeholder in it replaced by its value, for a
    // message that quotes a word as it was given.
    std::string restored(std::string_view text) const;
};

// Closes three gaps of CLI11. It would take a separate word such as "-60" as
// the value of the option before it, and read "-60" standing alone as a
// positional: both are refused, such a value must be attached with "=". It
// reads "--passphrase=" as an option still waiting for its value: that is an
// empty value, passed on as a word of its own. And it lets a switch take an
// attached value: refused. Words after "--" pass unchanged. The error is a
// usage error's message.
std::expected<PreparedWords, std::string> prepare_words(const std::vector<std::string>& args,
                                                       std::span<const OptionWord> options);

}  // namespace brivanholtctl
