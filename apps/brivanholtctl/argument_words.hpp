#pragma once
// The words of the command line, rewritten before CLI11 sees them.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivanholtctl {

// An option as the rewriting knows it.
struct OptionWord {
    std::string_view name;        // "--store"
    std::string_view value_name;  // "STORE"; empty for a switch, which takes no value
};

// Closes three gaps of CLI11. It would take a separate word such as "-60" as
// the value of the option before it, and read "-60" standing alone as a
// positional: both are refused, such a value must be attached with "=". It
// reads "--passphrase=" as an option still waiting for its value: that is an
// empty value, passed on as a word of its own. And it lets a switch take an
// attached value: refused. Words after "--" pass unchanged. The error is a
// usage error's message.
std::expected<std::vector<std::string>, std::string> prepare_words(const std::vector<std::string>& args,
                                                                   std::span<const OptionWord> options);

}  // namespace brivanholtctl
