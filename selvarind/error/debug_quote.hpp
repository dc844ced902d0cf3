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

// The text as it may stand on a terminal, in a line of its own: each control
// character but tab (U+0000 to U+001F, U+007F to U+009F) is \u{h} as above,
// so that text from a file can neither break the line nor drive the
// terminal, and ill-formed UTF-8 is shown as utf8_lossy shows it. Any other
// text comes back as it is.
std::string escape_controls(std::string_view text);

}  // namespace selvarind::error
