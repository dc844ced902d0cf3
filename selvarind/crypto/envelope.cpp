/*
 * Seals and opens XChaCha20-Poly1305 envelopes whose associated data is the canonical JSON of the
 * envelope's own header. Sealing goes through EnvelopeSealer: begin draws the id and nonce,
 * derives the subkey and Poly1305 key and authenticates the header. Each encrypt call handles one
 * piece and advances a shared block counter and leftover keystream, and finish pads and closes the
 * MAC to give the tag. Opening rebuilds the header bytes from the record's current fields, runs
 * the checks that need no key, and only then calls libsodium's one-shot decryption.
 */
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

// The function-local static runs sodium_init once, even with concurrent first callers. Because
// ready then stays false, a failure is fatal on the first call and on every later one.
void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) bytes::fatal("Error: libsodium could not be initialised");
}

// XChaCha20-Poly1305 decryption with a detached tag, checked before any
// text is written; `out` may be `in`.
bool decrypt(const EncryptedEnvelope::Key& key, const std::uint8_t* nonce, const std::string& header,
             const std::uint8_t* in, std::size_t size, std::uint8_t* out, const std::uint8_t* tag) {
    ensure_sodium();
    // The header string is passed by pointer and length, so no terminator is authenticated.
    const auto* ad = reinterpret_cast<const unsigned char*>(header.data());
    return crypto_aead_xchacha20poly1305_ietf_decrypt_detached(out, nullptr, in, size, tag, ad, header.size(), nonce,
                                                               key.data()) == 0;
}

// The lengths that end the authenticated text, as little-endian 64-bit words.
void update_length(crypto_onetimeauth_poly1305_state& mac, std::uint64_t length) {
    std::array<std::uint8_t, 8> bytes{};
    // Byte i holds bits 8i to 8i+7, so a length of 300 (0x12C) goes in as 2C 01 followed by six
    // zero bytes.
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
    crypto_onetimeauth_poly1305_update(&mac, bytes.data(), bytes.size());
}

// Zeros that fill the authenticated data and the ciphertext to 16 bytes.
void update_padding(crypto_onetimeauth_poly1305_state& mac, std::uint64_t length) {
    static constexpr std::array<std::uint8_t, 16> kZeros{};
    // A 70-byte input gets 10 zeros and a 64-byte one none, because the outer % 16 turns 16 into
    // 0.
    crypto_onetimeauth_poly1305_update(&mac, kZeros.data(), (16 - length % 16) % 16);
}

}  // namespace

std::string_view to_string(AeadAlgorithm algorithm) { return json::enum_name(algorithm); }

json::Value EncryptedEnvelope::header_value() const { return json::covered_value(*this); }

std::expected<EncryptedEnvelope, CoreError> EncryptedEnvelope::seal(std::span<const std::uint8_t> plaintext,
                                                                    const Key& key, const contracts::KeyId& key_id,
                                                                    const Timestamp& created_at,
                                                                    std::optional<Timestamp> expires_at,
                                                                    std::vector<std::string> associated_data) {
    // Uses the same begin, encrypt and finish path as piecewise sealing, so a one-shot seal and a
    // sealer fed the same bytes agree.
    auto sealer = EnvelopeSealer::begin(key, key_id, created_at, expires_at, std::move(associated_data));
    if (!sealer) return std::unexpected(std::move(sealer.error()));
    EncryptedEnvelope envelope = sealer->envelope();
    // Room for the plaintext with the tag behind it, so an 11-byte plaintext gives 27 bytes.
    envelope.ciphertext.resize(plaintext.size() + kTagBytes);
    std::uint8_t* out = envelope.ciphertext.data();
    sealer->encrypt(plaintext.data(), plaintext.size(), out);
    const auto tag = sealer->finish();
    // The tag goes right after the last ciphertext byte, where open looks for it.
    std::copy(tag.begin(), tag.end(), out + plaintext.size());
    return envelope;
}

std::expected<EncryptedEnvelope, CoreError> EncryptedEnvelope::seal(std::string_view plaintext, const Key& key,
                                                                    const contracts::KeyId& key_id,
                                                                    const Timestamp& created_at,
                                                                    std::optional<Timestamp> expires_at,
                                                                    std::vector<std::string> associated_data) {
    // Views the chars as bytes in place, so any byte values are accepted.
    return seal(std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()), key, key_id,
                created_at, expires_at, std::move(associated_data));
}

std::expected<std::string, CoreError> EncryptedEnvelope::check_for_open(
    const Timestamp& now, const std::vector<std::string>& expected) const {
    // Version and exact context come first, so a wrong context is reported even when the key is
    // also wrong.
    if (auto header = detail::check_envelope_header(format_version, associated_data, expected); !header)
        return std::unexpected(std::move(header.error()));
    // is_after is strict, so an envelope still opens at the exact instant of its expiry and is
    // refused just after.
    if (expires_at && now.is_after(*expires_at)) return std::unexpected(CoreError::expired(expires_at->to_rfc3339()));
    // A nonce of any other length, or a ciphertext too short to hold the tag, is reported exactly
    // like a bad tag.
    if (nonce.size() != kNonceBytes || ciphertext.size() < kTagBytes)
        return std::unexpected(CoreError::decryption_failed());
    // The header bytes are rebuilt from the fields as they stand now. A changed key id, timestamp,
    // expiry or context therefore changes the associated data and the tag check fails.
    return canonical::to_canonical_bytes(header_value());
}

std::expected<std::vector<std::uint8_t>, CoreError> EncryptedEnvelope::open(
    const Key& key, const Timestamp& now, const std::vector<std::string>& expected) const& {
    auto header = check_for_open(now, expected);
    if (!header) return std::unexpected(std::move(header.error()));
    // This cannot underflow, because check_for_open has already required at least kTagBytes.
    const std::size_t size = ciphertext.size() - kTagBytes;
    std::array<std::uint8_t, kTagBytes> tag{};
    std::copy_n(ciphertext.data() + size, kTagBytes, tag.begin());
    std::vector<std::uint8_t> plaintext(size);
    if (!decrypt(key, nonce.data(), *header, ciphertext.data(), size, plaintext.data(), tag.data())) {
        // Whatever libsodium left in the output buffer is wiped before the buffer is dropped.
        bytes::wipe(plaintext);
        return std::unexpected(CoreError::decryption_failed());
    }
    return plaintext;
}

std::expected<std::vector<std::uint8_t>, CoreError> EncryptedEnvelope::open(
    const Key& key, const Timestamp& now, const std::vector<std::string>& expected) && {
    auto header = check_for_open(now, expected);
    if (!header) return std::unexpected(std::move(header.error()));
    // The buffer is taken only after the checks pass, so an expired or mismatched envelope keeps
    // its ciphertext.
    std::vector<std::uint8_t> text = std::move(ciphertext);
    const std::size_t size = text.size() - kTagBytes;
    std::array<std::uint8_t, kTagBytes> tag{};
    std::copy_n(text.data() + size, kTagBytes, tag.begin());
    if (!decrypt(key, nonce.data(), *header, text.data(), size, text.data(), tag.data())) {
        bytes::wipe(text);
        return std::unexpected(CoreError::decryption_failed());
    }
    // Drops the 16 tag bytes so the vector holds the plaintext alone.
    text.resize(size);
    return text;
}

// XChaCha20-Poly1305 as libsodium composes it, kept open between pieces: an
// HChaCha20 subkey from the key and the nonce's first 16 bytes; ChaCha20
// under it with the nonce's last 8 bytes, whose block 0 keys Poly1305 and
// whose later blocks encrypt; Poly1305 over the header, the ciphertext,
// each padded to 16 bytes, and their two lengths.
struct EnvelopeSealer::Cipher {
    // HChaCha20 of the key and the nonce's first 16 bytes, used as the key for every ChaCha20
    // block.
    std::array<std::uint8_t, crypto_core_hchacha20_OUTPUTBYTES> subkey{};
    // The 12-byte IETF nonce: four zero bytes, then the envelope nonce's last 8.
    std::array<std::uint8_t, crypto_stream_chacha20_ietf_NONCEBYTES> nonce{};
    crypto_onetimeauth_poly1305_state mac{};
    std::array<std::uint8_t, 64> keystream{};  // of the last block begun
    // 64 means no unused keystream is left. Below 64, the bytes from this index on are still
    // unused.
    std::size_t keystream_used = 64;
    // Block 0 went to the Poly1305 key, so the text starts at block 1.
    std::uint32_t next_block = 1;
    // Byte counts that finish appends as length words, the header's first.
    std::uint64_t header_size = 0;
    std::uint64_t text_size = 0;

    Cipher() = default;
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    // Wipes the whole object, subkey, keystream and MAC state together, when the sealer releases
    // it.
    ~Cipher() { bytes::wipe(this, sizeof *this); }
};

EnvelopeSealer::EnvelopeSealer(EncryptedEnvelope envelope, std::unique_ptr<Cipher> cipher)
    : envelope_(std::move(envelope)), cipher_(std::move(cipher)) {}

EnvelopeSealer::EnvelopeSealer(EnvelopeSealer&&) noexcept = default;
EnvelopeSealer::~EnvelopeSealer() = default;

std::expected<EnvelopeSealer, CoreError> EnvelopeSealer::begin(const EncryptedEnvelope::Key& key,
                                                               const contracts::KeyId& key_id,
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
    // The header is serialised before any key material is derived, so a serialisation error
    // returns with no cipher state made.
    const auto header = canonical::to_canonical_bytes(envelope.header_value());
    if (!header) return std::unexpected(std::move(header.error()));

    ensure_sodium();
    auto cipher = std::make_unique<Cipher>();
    // A null constant makes libsodium use HChaCha20's standard one. Only the first 16 nonce bytes
    // are read.
    crypto_core_hchacha20(cipher->subkey.data(), envelope.nonce.data(), key.data(), nullptr);
    // Nonce bytes 16 to 23 land in positions 4 to 11, and positions 0 to 3 stay zero from the
    // value-initialised array.
    std::copy(envelope.nonce.begin() + crypto_core_hchacha20_INPUTBYTES, envelope.nonce.end(),
              cipher->nonce.begin() + 4);
    std::array<std::uint8_t, 64> mac_key{};
    // Keystream block 0 at counter 0. Poly1305 init takes its first 32 bytes, and all 64 are wiped
    // right after.
    crypto_stream_chacha20_ietf(mac_key.data(), mac_key.size(), cipher->nonce.data(), cipher->subkey.data());
    crypto_onetimeauth_poly1305_init(&cipher->mac, mac_key.data());
    bytes::wipe(mac_key);
    crypto_onetimeauth_poly1305_update(&cipher->mac, reinterpret_cast<const unsigned char*>(header->data()),
                                       header->size());
    // Pads the header to 16 bytes before any ciphertext enters the MAC.
    update_padding(cipher->mac, header->size());
    cipher->header_size = header->size();
    return EnvelopeSealer(std::move(envelope), std::move(cipher));
}

void EnvelopeSealer::encrypt(const std::uint8_t* plaintext, std::size_t size, std::uint8_t* out) {
    Cipher& c = *cipher_;
    // Past this the 32-bit block counter would wrap and reuse keystream.
    if (size > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX - c.text_size)
        bytes::fatal("Error: plaintext too long to seal");
    // Marks where this call's ciphertext starts, so the MAC can read it once it is written.
    std::uint8_t* const written = out;
    const std::size_t total = size;
    // The rest of the block an earlier piece began, then whole blocks, then
    // the start of a block whose rest waits for the next piece.
    for (; size > 0 && c.keystream_used < c.keystream.size(); --size) *out++ = *plaintext++ ^ c.keystream[c.keystream_used++];
    // Example: with keystream_used at 57 and a 150-byte piece, the loop above takes 7 bytes and
    // whole is 128 (blocks 2 and 3). The last 15 bytes come from block 4, leaving keystream_used
    // at 15 and next_block at 5.
    const std::size_t whole = size / 64 * 64;
    if (whole > 0) {
        crypto_stream_chacha20_ietf_xor_ic(out, plaintext, whole, c.nonce.data(), c.next_block, c.subkey.data());
        // The length check above keeps this counter from wrapping.
        c.next_block += static_cast<std::uint32_t>(whole / 64);
        out += whole;
        plaintext += whole;
        size -= whole;
    }
    if (size > 0) {
        // XOR over a zeroed buffer gives the plain keystream of block next_block, kept so the next
        // piece can use its rest.
        c.keystream.fill(0);
        crypto_stream_chacha20_ietf_xor_ic(c.keystream.data(), c.keystream.data(), c.keystream.size(), c.nonce.data(),
                                           c.next_block++, c.subkey.data());
        for (std::size_t i = 0; i < size; ++i) out[i] = plaintext[i] ^ c.keystream[i];
        c.keystream_used = size;
    }
    // The MAC reads back what was just written, so it covers ciphertext even when out is the
    // plaintext buffer.
    crypto_onetimeauth_poly1305_update(&c.mac, written, total);
    c.text_size += total;
}

std::array<std::uint8_t, 16> EnvelopeSealer::finish() {
    Cipher& c = *cipher_;
    // Closes the MAC in the order the struct describes: text padding, then the header length, then
    // the text length.
    update_padding(c.mac, c.text_size);
    update_length(c.mac, c.header_size);
    update_length(c.mac, c.text_size);
    std::array<std::uint8_t, kTagBytes> tag{};
    crypto_onetimeauth_poly1305_final(&c.mac, tag.data());
    return tag;
}

}  // namespace selvarind::crypto
