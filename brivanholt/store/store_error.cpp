/*
 * Builds store errors through named constructors, each of which sets the kind and only the fields
 * that kind's message reads. message() turns an error into the single line shown for a failed
 * command, and Io errors get their wording from os_error_text.
 */
#include "brivanholt/store/store_error.hpp"

#include <cstring>

namespace brivanholt::store {

StoreError StoreError::io(int os_error) {
    StoreError e(Kind::Io);
    e.os_error_ = os_error;
    return e;
}

StoreError StoreError::unsupported_format(std::uint16_t found, std::uint16_t expected) {
    StoreError e(Kind::UnsupportedFormat);
    e.found_ = found;
    e.expected_ = expected;
    return e;
}

StoreError StoreError::key_derivation() { return StoreError(Kind::KeyDerivation); }

StoreError StoreError::wrong_passphrase() { return StoreError(Kind::WrongPassphrase); }

StoreError StoreError::serialisation(std::string text) {
    StoreError e(Kind::Serialisation);
    e.text_ = std::move(text);
    return e;
}

StoreError StoreError::crypto(std::string text) {
    StoreError e(Kind::Crypto);
    e.text_ = std::move(text);
    return e;
}

StoreError StoreError::not_regular_file() { return StoreError(Kind::NotRegularFile); }

StoreError StoreError::busy() { return StoreError(Kind::Busy); }

std::string StoreError::message() const {
    switch (kind_) {
    case Kind::Io: return "io: " + os_error_text(os_error_);
    case Kind::UnsupportedFormat:
        // For example, found 2 and expected 1 give "store file format 2 is not supported (expected
        // 1)".
        return "store file format " + std::to_string(found_) + " is not supported (expected " +
               std::to_string(expected_) + ")";
    case Kind::KeyDerivation: return "key derivation failed";
    case Kind::WrongPassphrase: return "wrong passphrase or corrupted store";
    case Kind::Serialisation: return "serialisation: " + text_;
    case Kind::Crypto: return "crypto: " + text_;
    case Kind::NotRegularFile: return "io: not a regular file";
    case Kind::Busy: return "store is busy: another command is changing it";
    }
    // Reached only when kind_ holds a value outside the listed enumerators; the message is then
    // empty.
    return {};
}

// For example, 2 gives "No such file or directory (os error 2)".
std::string os_error_text(int os_error) {
    // The program is single-threaded and never changes its locale, so the
    // plain strerror text is the system's own wording.
    return std::string(std::strerror(os_error)) + " (os error " + std::to_string(os_error) + ")";
}

}  // namespace brivanholt::store
