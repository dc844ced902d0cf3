#pragma once
// The operating system's random source. Internal to selvarind_crypto.
#include <cstdint>
#include <span>
#include <string_view>

namespace selvarind::crypto::detail {

// Fills the buffer from getentropy. The process cannot go on without
// randomness: a failure prints "Error: " and the reason, and exits with
// status 101.
void fill_random(std::span<std::uint8_t> out);

// Prints the message on standard error and exits with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace selvarind::crypto::detail
