#pragma once
// The operating system's random source (getentropy), and the end of the
// process for the failures the program cannot go on from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace selvarind::bytes {

// Fills the buffer; on failure, the system's error number.
std::expected<void, int> try_fill_random(std::span<std::uint8_t> out);

// Fills the buffer. The program cannot go on without randomness: a failure
// prints "Error: {reason} (os error {number})" and ends the process with
// status 101.
void fill_random(std::span<std::uint8_t> out);

template <std::size_t N>
std::array<std::uint8_t, N> random_bytes() {
    std::array<std::uint8_t, N> out{};
    fill_random(out);
    return out;
}

// Prints the message and a line feed on standard error and ends the process
// with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace selvarind::bytes
