#include "selvarind/crypto/envelope.hpp"

#include <sodium.h>

#include <algorithm>

#include "selvarind/bytes/random.hpp"
#include "selvarind/bytes/secret.hpp"
#include "selvarind/crypto/canonical.hpp"
#include "selvarind/crypto/envelope_checks.hpp"

namespace selvarind::crypto {

using contracts::Timestamp;
using error::CoreError;

namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kNonceBytes == 24 && kTagBytes == 16);

void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) bytes::fatal("Error: libsodium could not be initialised");
}

enum class Direction { encrypt, decrypt };

// XChaCha20-Poly1305 with a detached tag. Encrypting writes the tag,
// decrypting checks it before any text is written; `out` may be `in`.
bool xchacha20_poly1305(Direction direction, const EncryptedEnvelope::Key& key, const std::uint8_t* nonce,
                        const std::string& header, const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                        std::uint8_t* tag) {
    ensure_sodium();
    const auto* ad = reinterpret_cast<const unsigned char*>(header.data());
    if (direction == Direction::encrypt)
        return crypto_aead_xchacha20poly1305_ietf_encrypt_detached(out, tag, nullptr, in, size, ad, header.size(),
                                                                   nullptr, nonce, key.data()) == 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt_detached(out, nullptr, in, size, tag, ad, header.size(), nonce,
                                                               key.data()) == 0;
}

}  // namespace

std::string_view to_string(AeadAlgorithm algorithm) { return json::enum_name(algorithm); }

json::Value EncryptedEnvelope::header_value() const { return json::covered_value(*this); }

std::expected<EncryptedEnvelope, CoreError> EncryptedEnvelope::seal(std::span<const std::uint8_t> plaintext,
                                                                    const Key& key, const contracts::KeyId& key_id,
                                                                    const Timestamp& created_at,
                                                                    std::optional<Timestamp> expires_at,
                                                                    std::vector<std::string> associated_data) {
    EncryptedEnvelope envelope;
    envelope.envelope_id = contracts::EnvelopeId::generate();
    envelope.nonce.resize(kNonceBytes);
    bytes::fill_random(envelope.nonce);
    envelope.key_id = key_id;
    envelope.created_at = created_at;
    envelope.expires_at = expires_at;
    envelope.associated_data = std::move(associated_data);

    auto header = canonical::to_canonical_bytes(envelope.header_value());
    if (!header) return std::unexpected(std::move(header.error()));
    envelope.ciphertext.resize(plaintext.size() + kTagBytes);
    std::uint8_t* out = envelope.ciphertext.data();
    if (!xchacha20_poly1305(Direction::encrypt, key, envelope.nonce.data(), *header, plaintext.data(),
                            plaintext.size(), out, out + plaintext.size()))
        return std::unexpected(CoreError::encryption_failed());
    return envelope;
}

std::expected<EncryptedEnvelope, CoreError> EncryptedEnvelope::seal(std::string_view plaintext, const Key& key,
                                                                    const contracts::KeyId& key_id,
                                                                    const Timestamp& created_at,
                                                                    std::optional<Timestamp> expires_at,
                                                                    std::vector<std::string> associated_data) {
    return seal(std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()), key, key_id,
                created_at, expires_at, std::move(associated_data));
}

std::expected<std::string, CoreError> EncryptedEnvelope::check_for_open(
    const Timestamp& now, const std::vector<std::string>& expected) const {
    if (auto header = detail::check_envelope_header(format_version, associated_data, expected); !header)
        return std::unexpected(std::move(header.error()));
    if (expires_at && now.is_after(*expires_at)) return std::unexpected(CoreError::expired(expires_at->to_rfc3339()));
    if (nonce.size() != kNonceBytes || ciphertext.size() < kTagBytes)
        return std::unexpected(CoreError::decryption_failed());
    return canonical::to_canonical_bytes(header_value());
}

std::expected<std::vector<std::uint8_t>, CoreError> EncryptedEnvelope::open(
    const Key& key, const Timestamp& now, const std::vector<std::string>& expected) const& {
    auto header = check_for_open(now, expected);
    if (!header) return std::unexpected(std::move(header.error()));
    const std::size_t size = ciphertext.size() - kTagBytes;
    std::array<std::uint8_t, kTagBytes> tag{};
    std::copy_n(ciphertext.data() + size, kTagBytes, tag.begin());
    std::vector<std::uint8_t> plaintext(size);
    if (!xchacha20_poly1305(Direction::decrypt, key, nonce.data(), *header, ciphertext.data(), size,
                            plaintext.data(), tag.data())) {
        bytes::wipe(plaintext);
        return std::unexpected(CoreError::decryption_failed());
    }
    return plaintext;
}

std::expected<std::vector<std::uint8_t>, CoreError> EncryptedEnvelope::open(
    const Key& key, const Timestamp& now, const std::vector<std::string>& expected) && {
    auto header = check_for_open(now, expected);
    if (!header) return std::unexpected(std::move(header.error()));
    std::vector<std::uint8_t> text = std::move(ciphertext);
    const std::size_t size = text.size() - kTagBytes;
    std::array<std::uint8_t, kTagBytes> tag{};
    std::copy_n(text.data() + size, kTagBytes, tag.begin());
    if (!xchacha20_poly1305(Direction::decrypt, key, nonce.data(), *header, text.data(), size, text.data(),
                            tag.data())) {
        bytes::wipe(text);
        return std::unexpected(CoreError::decryption_failed());
    }
    text.resize(size);
    return text;
}

}  // namespace selvarind::crypto
