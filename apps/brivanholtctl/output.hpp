#pragma once
// The one way a command prints its result.
#include <string>
#include <string_view>

#include "selvarind/json/value.hpp"

namespace brivanholtctl {

// Prints the compact JSON of value when json is set, text otherwise, then a
// line feed, on standard output. A failed write ends the process with
// "failed printing to stdout: ..." on standard error and status 101.
void emit(bool json, const selvarind::json::Value& value, const std::string& text);

// Writes bytes to standard output and flushes, ending the process as above
// when that fails.
void print_stdout(std::string_view bytes);

}  // namespace brivanholtctl
