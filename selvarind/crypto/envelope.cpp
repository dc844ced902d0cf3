#include "selvarind/crypto/envelope.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <climits>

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

// Frees the cipher context, which clears the key state it holds.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    CipherContext() = default;
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

enum class Direction { encrypt, decrypt };

// XChaCha20-Poly1305: the HChaCha20 subkey of the key and the first 16 nonce
// bytes, then ChaCha20-Poly1305 (RFC 8439) under the subkey with four zero
// bytes and the last 8 nonce bytes as its nonce. libsodium gives the
// subkey, OpenSSL's wide vector code the bulk: nearly twice as fast on a
// large store. Encrypting writes the tag, decrypting checks it. `out` may be
// `in`; after a failed decryption it holds unchecked text, which the caller
// wipes.
bool xchacha20_poly1305(Direction direction, const EncryptedEnvelope::Key& key, const std::uint8_t* nonce,
                        const std::string& header, const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                        std::uint8_t* tag) {
    ensure_sodium();
    std::array<std::uint8_t, crypto_core_hchacha20_OUTPUTBYTES> subkey{};
    crypto_core_hchacha20(subkey.data(), nonce, key.data(), nullptr);
    std::array<std::uint8_t, 12> inner_nonce{};
    std::copy_n(nonce + 16, 8, inner_nonce.begin() + 4);

    const CipherContext cipher;
    const int encrypting = direction == Direction::encrypt ? 1 : 0;
    bool ok = cipher.ctx != nullptr && EVP_CipherInit_ex(cipher.ctx, EVP_chacha20_poly1305(), nullptr, subkey.data(),
                                                         inner_nonce.data(), encrypting) == 1;
    sodium_memzero(subkey.data(), subkey.size());
    int written = 0;
    ok = ok && header.size() <= INT_MAX &&
         EVP_CipherUpdate(cipher.ctx, nullptr, &written, reinterpret_cast<const unsigned char*>(header.data()),
                          static_cast<int>(header.size())) == 1;
    constexpr std::size_t kStep = std::size_t{1} << 30;  // the interface counts in int
    for (std::size_t done = 0; ok && done < size; done += kStep) {
        const int step = static_cast<int>(std::min(kStep, size - done));
        ok = EVP_CipherUpdate(cipher.ctx, out + done, &written, in + done, step) == 1 && written == step;
    }
    if (direction == Direction::decrypt)
        ok = ok && EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_AEAD_SET_TAG, kTagBytes, tag) == 1;
    unsigned char none[16];
    ok = ok && EVP_CipherFinal_ex(cipher.ctx, none, &written) == 1;
    if (direction == Direction::encrypt)
        ok = ok && EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_AEAD_GET_TAG, kTagBytes, tag) == 1;
    return ok;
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
    if (format_version != 1) return std::unexpected(CoreError::unsupported_version(std::to_string(format_version), "1", "1"));
    if (associated_data != expected)
        return std::unexpected(CoreError::validation("envelope associated data does not match the expected context"));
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
        sodium_memzero(plaintext.data(), plaintext.size());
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
        sodium_memzero(text.data(), text.size());
        return std::unexpected(CoreError::decryption_failed());
    }
    text.resize(size);
    return text;
}

}  // namespace selvarind::crypto
