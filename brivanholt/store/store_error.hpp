#pragma once
// The store library's error: one fixed message per variant, shown to the
// operator unchanged as the command's error line.
#include <cstdint>
#include <string>

namespace brivanholt::store {

class StoreError {
public:
    enum class Kind {
        Io,                 // os_error
        UnsupportedFormat,  // found, expected
        KeyDerivation,
        WrongPassphrase,
        Serialisation,      // text of the JSON error, position included
        Crypto,             // text of the core error
        NotRegularFile,     // the store path names a FIFO, a device, a socket
        Busy,               // another command held the store's lock too long
    };

    static StoreError io(int os_error);
    static StoreError unsupported_format(std::uint16_t found, std::uint16_t expected);
    static StoreError key_derivation();
    static StoreError wrong_passphrase();
    static StoreError serialisation(std::string text);
    static StoreError crypto(std::string text);
    static StoreError not_regular_file();
    static StoreError busy();

    Kind kind() const { return kind_; }
    int os_error() const { return os_error_; }
    std::string message() const;

    bool operator==(const StoreError&) const = default;

private:
    explicit StoreError(Kind kind) : kind_(kind) {}
    Kind kind_;
    int os_error_ = 0;
    std::uint16_t found_ = 0;
    std::uint16_t expected_ = 0;
    std::string text_;
};

// The system's text for the error number, then " (os error N)": the form in
// which file errors are shown.
std::string os_error_text(int os_error);

}  // namespace brivanholt::store
