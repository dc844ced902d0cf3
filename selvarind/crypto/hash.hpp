#pragma once
// Content hashes: an algorithm label and a 32-byte digest. Only BLAKE3 is
// ever computed; SHA-256 is a label that is read and written back unchanged.
#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "selvarind/error/core_error.hpp"
#include "selvarind/json/record.hpp"

namespace selvarind::crypto::hash {

enum class HashAlgorithm { Blake3, Sha256 };

// "blake3" or "sha256".
std::string_view to_string(HashAlgorithm algorithm);

class ContentHash {
public:
    using Digest = std::array<std::uint8_t, 32>;

    // blake3 with an all-zero digest; a placeholder until a real value is read.
    ContentHash() = default;
    ContentHash(HashAlgorithm algorithm, const Digest& digest) : algorithm_(algorithm), digest_(digest) {}

    // "algorithm:hex". Failures, checked in this order: no colon
    // (Validation), unknown algorithm (UnknownAlgorithm), digest length,
    // non-ASCII or non-hex pair (Validation).
    static std::expected<ContentHash, error::CoreError> parse(std::string_view text);

    HashAlgorithm algorithm() const { return algorithm_; }
    const Digest& digest() const { return digest_; }

    // The digest as 64 lower-case hexadecimal digits, no prefix.
    std::string to_hex() const;
    // "blake3:" or "sha256:" followed by to_hex().
    std::string to_string() const;

    auto operator<=>(const ContentHash&) const = default;

private:
    HashAlgorithm algorithm_ = HashAlgorithm::Blake3;
    Digest digest_{};
};

// The BLAKE3 hash of the bytes, labelled blake3.
ContentHash blake3_hash(std::span<const std::uint8_t> bytes);
ContentHash blake3_hash(std::string_view bytes);

struct ContentHashText {
    static std::expected<ContentHash, error::CoreError> parse(std::string_view text) { return ContentHash::parse(text); }
    static std::string format(const ContentHash& hash) { return hash.to_string(); }
};

}  // namespace selvarind::crypto::hash

// JSON: the "algorithm:hex" text as a string; a text the parser refuses reads
// as that CoreError's message.
template <>
struct selvarind::json::codec<selvarind::crypto::hash::ContentHash>
    : selvarind::json::text_codec<selvarind::crypto::hash::ContentHash, selvarind::crypto::hash::ContentHashText> {
    static void write(Writer& w, const selvarind::crypto::hash::ContentHash& hash) {
        w.hex_string(to_string(hash.algorithm()), hash.digest().data(), hash.digest().size());
    }
};
