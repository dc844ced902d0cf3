/*
 * Reads system randomness in pieces that getentropy accepts, and ends the process on failure with
 * a fixed status.
 */
#include "selvarind/bytes/random.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace selvarind::bytes {

std::expected<void, int> try_fill_random(std::span<std::uint8_t> out) {
    // getentropy serves at most 256 bytes a call.
    while (!out.empty()) {
        const std::size_t n = std::min<std::size_t>(out.size(), 256);
        // errno is read straight after the failed call, before any other call can change it.
        if (::getentropy(out.data(), n) != 0) return std::unexpected(errno);
        // Bytes filled so far stay filled; the span moves past them, so each call starts where the
        // last one stopped.
        out = out.subspan(n);
    }
    return {};
}

void fill_random(std::span<std::uint8_t> out) {
    if (auto filled = try_fill_random(out); !filled)
        fatal("Error: " + std::string(std::strerror(filled.error())) + " (os error " +
              std::to_string(filled.error()) + ")");
}

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    // The message is flushed before exiting, so it reaches the stream before the process ends.
    std::fflush(stderr);
    std::exit(101);
}

}  // namespace selvarind::bytes
