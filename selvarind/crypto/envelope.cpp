#include "selvarind/crypto/envelope.hpp"

#include <sodium.h>

#include "selvarind/crypto/canonical.hpp"
#include "selvarind/crypto/random.hpp"

namespace selvarind::crypto {

using contracts::Timestamp;
using error::CoreError;

namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kNonceBytes == 24 && kTagBytes == 16);

void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) detail::fatal("Error: libsodium could not be initialised");
}

const unsigned char* data_of(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

}  // namespace

std::string_view to_string(AeadAlgorithm algorithm) { return json::enum_name(algorithm); }

json::Value EncryptedEnvelope::header_value() const {
    json::Array context(associated_data.begin(), associated_data.end());
    return json::Value(json::Object{
        {"format_version", 1},
        {"envelope_id", envelope_id.to_string()},
        {"algorithm", std::string(to_string(algorithm))},
        {"key_id", key_id.to_string()},
        {"created_at", created_at.to_rfc3339()},
        {"expires_at", expires_at ? json::Value(expires_at->to_rfc3339()) : json::Value(nullptr)},
        {"associated_data", std::move(context)},
    });
}

std::expected<EncryptedEnvelope, CoreError> EncryptedEnvelope::seal(std::span<const std::uint8_t> plaintext,
                                                                    const Key& key, const contracts::KeyId& key_id,
                                                                    const Timestamp& created_at,
                                                                    std::optional<Timestamp> expires_at,
                                                                    std::vector<std::string> associated_data) {
    ensure_sodium();
    EncryptedEnvelope envelope;
    envelope.envelope_id = contracts::EnvelopeId::generate();
    envelope.nonce.resize(kNonceBytes);
    detail::fill_random(envelope.nonce);
    envelope.key_id = key_id;
    envelope.created_at = created_at;
    envelope.expires_at = expires_at;
    envelope.associated_data = std::move(associated_data);

    auto header = canonical::to_canonical_bytes(envelope.header_value());
    if (!header) return std::unexpected(std::move(header.error()));
    envelope.ciphertext.resize(plaintext.size() + kTagBytes);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(envelope.ciphertext.data(), &length, plaintext.data(),
                                                   plaintext.size(), data_of(*header), header->size(), nullptr,
                                                   envelope.nonce.data(), key.data()) != 0)
        return std::unexpected(CoreError::encryption_failed());
    envelope.ciphertext.resize(length);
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

std::expected<std::vector<std::uint8_t>, CoreError> EncryptedEnvelope::open(
    const Key& key, const Timestamp& now, const std::vector<std::string>& expected) const {
    if (format_version != 1) return std::unexpected(CoreError::unsupported_version(std::to_string(format_version), "1", "1"));
    if (associated_data != expected)
        return std::unexpected(CoreError::validation("envelope associated data does not match the expected context"));
    if (expires_at && now.is_after(*expires_at)) return std::unexpected(CoreError::expired(expires_at->to_rfc3339()));
    if (nonce.size() != kNonceBytes || ciphertext.size() < kTagBytes)
        return std::unexpected(CoreError::decryption_failed());
    auto header = canonical::to_canonical_bytes(header_value());
    if (!header) return std::unexpected(std::move(header.error()));

    ensure_sodium();
    std::vector<std::uint8_t> plaintext(ciphertext.size() - kTagBytes);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &length, nullptr, ciphertext.data(),
                                                   ciphertext.size(), data_of(*header), header->size(), nonce.data(),
                                                   key.data()) != 0) {
        sodium_memzero(plaintext.data(), plaintext.size());
        return std::unexpected(CoreError::decryption_failed());
    }
    plaintext.resize(length);
    return plaintext;
}

}  // namespace selvarind::crypto
