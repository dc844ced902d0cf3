#pragma once
// Ed25519 keys and signatures: pure Ed25519 over byte strings, no prehashing
// and no context string.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "selvarind/bytes/secret.hpp"
#include "selvarind/crypto/hash.hpp"
#include "selvarind/error/core_error.hpp"

namespace selvarind::crypto {

// 64 bytes, R then S.
class Signature {
public:
    using Bytes = std::array<std::uint8_t, 64>;

    Signature() = default;
    explicit Signature(const Bytes& bytes) : bytes_(bytes) {}

    // Exactly 128 hexadecimal digits of either case. Failures are
    // CoreError::Validation: wrong length, a pair that is not UTF-8 on its
    // own, a pair that is not two hex digits.
    static std::expected<Signature, error::CoreError> from_hex(std::string_view text);

    // 128 lower-case hexadecimal digits.
    std::string to_hex() const;
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const Signature&) const = default;

private:
    Bytes bytes_{};
};

class VerifyingKey {
public:
    using Bytes = std::array<std::uint8_t, 32>;

    // Fails with CoreError::Validation when the bytes are not a curve point.
    static std::expected<VerifyingKey, error::CoreError> from_bytes(const Bytes& bytes);

    // Exactly the bytes the key was made from.
    const Bytes& bytes() const { return bytes_; }
    // blake3 of the 32 key bytes.
    hash::ContentHash fingerprint() const;

    // The ordinary (non-strict) Ed25519 check: keys and R values of small
    // order are not refused. Any failure is CoreError::SignatureInvalid.
    std::expected<void, error::CoreError> verify_bytes(std::span<const std::uint8_t> message,
                                                       const Signature& signature) const;
    std::expected<void, error::CoreError> verify_bytes(std::string_view message, const Signature& signature) const;

    bool operator==(const VerifyingKey&) const = default;

private:
    friend class SigningKey;
    explicit VerifyingKey(const Bytes& bytes) : bytes_(bytes) {}
    Bytes bytes_{};
};

// Owns a 32-byte seed, which is wiped when the key is released or moved
// from. A key is moved, never copied.
class SigningKey {
public:
    using Seed = bytes::SecretBytes<32>;

    // RFC 8032 key expansion and public key derivation; cannot fail.
    static SigningKey from_bytes(std::span<const std::uint8_t, 32> seed);
    static SigningKey from_bytes(const Seed& seed) { return from_bytes(seed.reveal()); }
    // A seed from the operating system's random source. A failure of the
    // source ends the process with status 101.
    static SigningKey generate();

    // Deterministic. A failure of the primitive ends the process with
    // "signature operation failed" and status 101.
    Signature sign_bytes(std::span<const std::uint8_t> message) const;
    Signature sign_bytes(std::string_view message) const;

    const Seed& seed() const { return seed_; }
    const VerifyingKey::Bytes& verifying_key_bytes() const { return public_; }
    VerifyingKey verifying_key() const { return VerifyingKey(public_); }

private:
    explicit SigningKey(Seed seed);
    Seed seed_;
    VerifyingKey::Bytes public_{};
};

struct SignatureText {
    static std::expected<Signature, error::CoreError> parse(std::string_view text) { return Signature::from_hex(text); }
    static std::string format(const Signature& signature) { return signature.to_hex(); }
};

}  // namespace selvarind::crypto

// JSON: the 128 hexadecimal digits as a string; a text the parser refuses
// reads as that CoreError's message.
template <>
struct selvarind::json::codec<selvarind::crypto::Signature>
    : selvarind::json::text_codec<selvarind::crypto::Signature, selvarind::crypto::SignatureText> {
    static void write(Writer& w, const selvarind::crypto::Signature& signature) {
        w.hex_string({}, signature.bytes().data(), signature.bytes().size());
    }
};
