/*
 * Fills buffers from getentropy in chunks. fatal prints to standard error and exits with status
 * 101.
 */
#include "selvarind/crypto/random.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace selvarind::crypto::detail {

void fill_random(std::span<std::uint8_t> out) {
    // getentropy serves at most 256 bytes per call.
    while (!out.empty()) {
        // For 600 bytes the calls ask for 256, 256, then 88.
        std::size_t n = std::min<std::size_t>(out.size(), 256);
        if (getentropy(out.data(), n) != 0) fatal(std::string("Error: ") + std::strerror(errno));
        out = out.subspan(n);
    }
}

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::exit(101);
}

}  // namespace selvarind::crypto::detail
