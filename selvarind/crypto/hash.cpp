/*
 * Turns content hashes to and from their "algorithm:hex" text and computes BLAKE3 hashes. parse
 * splits at the first colon and maps the label. It then checks the digest length and hands the hex
 * to detail::decode_pairs, whose first failing pair picks the error. to_string joins the label
 * from the free to_string with the lower-case digest. blake3_hash feeds the whole input to one
 * BLAKE3 hasher and labels the result blake3.
 */
#include "selvarind/crypto/hash.hpp"

#include <blake3.h>

#include "selvarind/bytes/hex.hpp"
#include "selvarind/crypto/hex.hpp"
#include "selvarind/error/debug_quote.hpp"

namespace selvarind::crypto::hash {

using error::CoreError;

std::string_view to_string(HashAlgorithm algorithm) {
    // Anything other than Blake3 prints as "sha256".
    return algorithm == HashAlgorithm::Blake3 ? "blake3" : "sha256";
}

std::expected<ContentHash, CoreError> ContentHash::parse(std::string_view text) {
    // Only the first colon splits, so in "blake3:a:…" the digest text starts with "a:", which then
    // fails as a hex pair.
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::unexpected(
            CoreError::validation("content hash must be 'algorithm:hex', got " + error::debug_quote(text)));
    std::string_view name = text.substr(0, colon);
    std::string_view hex = text.substr(colon + 1);
    HashAlgorithm algorithm;
    // The match is exact and case-sensitive, so "BLAKE3" or " blake3" is an unknown algorithm.
    // This check runs before any check on the digest.
    if (name == "blake3") algorithm = HashAlgorithm::Blake3;
    else if (name == "sha256") algorithm = HashAlgorithm::Sha256;
    else return std::unexpected(CoreError::unknown_algorithm(std::string(name)));
    // 64 digits fill the 32-byte Digest, and decode_pairs relies on this exact length.
    if (hex.size() != 64)
        return std::unexpected(CoreError::validation("content hash digest must be 64 hex characters, got " +
                                                     std::to_string(hex.size())));
    Digest digest{};
    auto decoded = detail::decode_pairs(hex, digest);
    if (decoded.fault == detail::HexFault::NotUtf8)
        return std::unexpected(CoreError::validation("content hash digest is not ASCII"));
    if (decoded.fault == detail::HexFault::NotHex)
        return std::unexpected(CoreError::validation("invalid hex in content hash: " + error::debug_quote(decoded.pair)));
    return ContentHash(algorithm, digest);
}

std::string ContentHash::to_hex() const { return bytes::to_hex(digest_); }

std::string ContentHash::to_string() const {
    return std::string(hash::to_string(algorithm_)) + ":" + to_hex();
}

ContentHash blake3_hash(std::span<const std::uint8_t> bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    ContentHash::Digest digest{};
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return ContentHash(HashAlgorithm::Blake3, digest);
}

ContentHash blake3_hash(std::string_view bytes) {
    return blake3_hash(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace selvarind::crypto::hash
