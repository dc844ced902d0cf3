#pragma once
#include <string>
#include <string_view>

namespace selvarind::error {

// Double quotes around the text; inside, `"` and `\` are backslash-escaped,
// tab, CR, LF and NUL are \t \r \n \0, and grapheme extenders, control and
// other non-printable characters are \u{h} (lower-case hex, no leading zeros).
// Every other character, printable non-ASCII included, stands as it is.
// Invalid UTF-8 bytes (which our texts never hold) are shown as \u{fffd}.
std::string debug_quote(std::string_view text);

}  // namespace selvarind::error
