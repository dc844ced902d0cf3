/*
 * Writes command results to standard output. Any failure to write or flush becomes one line on
 * standard error and an immediate exit with status 101.
 */
#include "apps/brivanholtctl/output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "selvarind/json/writer.hpp"

namespace brivanholtctl {

void print_stdout(std::string_view bytes) {
    // errno is cleared first so the reported code comes from this fwrite or fflush and not from an
    // earlier call.
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    // The flush runs even after a short write, so buffered bytes are pushed out or the error is
    // recorded.
    if (std::fflush(stdout) == 0 && written) return;
    const int error = errno;
    const std::string message = "failed printing to stdout: " + std::string(std::strerror(error)) + " (os error " +
                                std::to_string(error) + ")\n";
    std::fputs(message.c_str(), stderr);
    // Nothing more can reach standard output; leave without flushing it again.
    std::_Exit(101);
}

// Exactly one line feed follows either form, so empty text prints just a line feed.
void emit(bool json, const selvarind::json::Value& value, const std::string& text) {
    print_stdout((json ? selvarind::json::write_compact(value) : text) + "\n");
}

}  // namespace brivanholtctl
