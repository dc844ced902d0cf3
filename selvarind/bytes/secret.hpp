#pragma once
// Secret bytes: signing seeds, derived keys and the plaintext that holds
// them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace selvarind::bytes {

// Overwrites the bytes with zeros through sodium_memzero, which the compiler
// may not leave out as a store that nothing reads.
void wipe(void* data, std::size_t size) noexcept;

// Overwrites a buffer's whole allocation with zeros: a growable buffer
// (std::string, std::vector) up to its capacity, so that no byte of the block
// survives its release, a fixed one (std::array) entirely. A buffer of
// buffers (the words of a command line) has each of its elements wiped so.
template <class Buffer>
void wipe(Buffer& buffer) noexcept {
    if constexpr (requires { buffer.capacity(); }) buffer.resize(buffer.capacity());  // nothing moves
    if constexpr (std::is_trivially_copyable_v<std::remove_cvref_t<decltype(*buffer.data())>>) {
        wipe(buffer.data(), buffer.size() * sizeof(*buffer.data()));
    } else {
        for (auto& element : buffer) wipe(element);
    }
}

// Whether two byte ranges are equal, in time that does not depend on where
// they differ.
bool same_bytes(const void* a, const void* b, std::size_t size) noexcept;

// A buffer of secret bytes, wiped when released and when moved from. It is
// never copied or compared by accident: it has no copy operations and no
// operator==; reveal() is the one way to its bytes, copy() the one way to a
// second secret holding them.
template <class Buffer>
class Secret {
public:
    Secret() = default;
    explicit Secret(Buffer&& buffer) noexcept : buffer_(std::move(buffer)) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : buffer_(std::move(other.buffer_)) { wipe(other.buffer_); }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            wipe(buffer_);
            buffer_ = std::move(other.buffer_);
            wipe(other.buffer_);
        }
        return *this;
    }
    ~Secret() { wipe(buffer_); }

    const Buffer& reveal() const noexcept { return buffer_; }
    // The bytes as text: plaintext that is JSON.
    std::string_view reveal_text() const noexcept {
        return {reinterpret_cast<const char*>(buffer_.data()), buffer_.size() * sizeof(*buffer_.data())};
    }
    // For filling the secret in place: from the random source, a key
    // derivation or a reader.
    Buffer& writable() noexcept { return buffer_; }

    Secret copy() const {
        Secret out;
        out.buffer_ = buffer_;
        return out;
    }

private:
    Buffer buffer_{};
};

// A fixed number of secret bytes: a seed or a key.
template <std::size_t N>
using SecretBytes = Secret<std::array<std::uint8_t, N>>;

template <class Buffer>
bool same_secret(const Secret<Buffer>& a, const Secret<Buffer>& b) noexcept {
    const std::string_view x = a.reveal_text(), y = b.reveal_text();
    return x.size() == y.size() && same_bytes(x.data(), y.data(), x.size());
}

}  // namespace selvarind::bytes
