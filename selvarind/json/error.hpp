#pragma once
// The error of every JSON reading: one message and the byte offset it points
// at. Line and column are derived from the offset once, when the reading
// fails, so the hot path never tracks them.
#include <cstddef>
#include <string>
#include <string_view>

namespace selvarind::json {

struct Error {
    // What went wrong: a syntax error ("expected value") or a data error
    // ("missing field `x`", "invalid type: null, expected a string", ...).
    enum class Category { syntax, data, eof };

    Category category = Category::syntax;
    std::string message;
    std::size_t offset = 0;  // bytes before the position the error points at
    std::size_t line = 0;    // 1-based; only a line feed starts a new line
    std::size_t column = 0;  // bytes from the start of the line up to offset

    // The message, then " at line L column C".
    std::string to_string() const;

    bool operator==(const Error&) const = default;
};

// Fills line and column of an error from its offset within the document.
void locate(Error& error, std::string_view document);

}  // namespace selvarind::json
