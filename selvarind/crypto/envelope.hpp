#pragma once
// The authenticated-encryption container: XChaCha20-Poly1305 under a
// caller-supplied 32-byte key, with a cleartext header that is authenticated
// as the AEAD's associated data in the form of its canonical JSON.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "selvarind/contracts/ids.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/error/core_error.hpp"
#include "selvarind/json/record.hpp"
#include "selvarind/json/value.hpp"

namespace selvarind::crypto {

enum class AeadAlgorithm { XChaCha20Poly1305 };

inline constexpr std::array<std::string_view, 1> kAeadAlgorithmNames{"xchacha20-poly1305"};
constexpr json::Names json_names(json::type_tag<AeadAlgorithm>) { return kAeadAlgorithmNames; }

// "xchacha20-poly1305".
std::string_view to_string(AeadAlgorithm algorithm);

struct EncryptedEnvelope {
    using Key = std::array<std::uint8_t, 32>;

    std::uint16_t format_version = 1;
    contracts::EnvelopeId envelope_id;
    AeadAlgorithm algorithm = AeadAlgorithm::XChaCha20Poly1305;
    contracts::KeyId key_id;
    contracts::Timestamp created_at;
    std::optional<contracts::Timestamp> expires_at;
    std::vector<std::string> associated_data;
    std::vector<std::uint8_t> nonce;       // 24 bytes when sealed
    std::vector<std::uint8_t> ciphertext;  // encrypted plaintext, then the 16-byte tag

    // A fresh envelope id and nonce per call. The key is read, never kept.
    static std::expected<EncryptedEnvelope, error::CoreError> seal(std::span<const std::uint8_t> plaintext,
                                                                   const Key& key, const contracts::KeyId& key_id,
                                                                   const contracts::Timestamp& created_at,
                                                                   std::optional<contracts::Timestamp> expires_at,
                                                                   std::vector<std::string> associated_data);
    static std::expected<EncryptedEnvelope, error::CoreError> seal(std::string_view plaintext, const Key& key,
                                                                   const contracts::KeyId& key_id,
                                                                   const contracts::Timestamp& created_at,
                                                                   std::optional<contracts::Timestamp> expires_at,
                                                                   std::vector<std::string> associated_data);

    // Checks in order: version, context list, expiry, nonce length, then the
    // AEAD itself; the first failure decides. The plaintext belongs to the
    // caller, who wipes it.
    std::expected<std::vector<std::uint8_t>, error::CoreError> open(const Key& key, const contracts::Timestamp& now,
                                                                    const std::vector<std::string>& expected) const&;
    // The same, decrypting in place: the plaintext takes over the
    // ciphertext's buffer, which a failed open leaves wiped.
    std::expected<std::vector<std::uint8_t>, error::CoreError> open(const Key& key, const contracts::Timestamp& now,
                                                                    const std::vector<std::string>& expected) &&;

    // The header: the covered view of the record below, every member but the
    // nonce and the ciphertext (a null expiry and an empty list included).
    // Its canonical JSON is the associated data. Only a format_version of 1
    // is ever sealed or opened, so the view always holds 1 there.
    json::Value header_value() const;

    bool operator==(const EncryptedEnvelope&) const = default;

private:
    // Everything open checks before the cipher; the associated data on success.
    std::expected<std::string, error::CoreError> check_for_open(const contracts::Timestamp& now,
                                                                const std::vector<std::string>& expected) const;
};

// Seals a plaintext that comes a piece at a time, so that it never has to
// lie in memory whole: the envelope and ciphertext are those that seal()
// gives for the pieces joined, the ciphertext handed out piece by piece and
// the 16-byte tag last. The cipher state is wiped when the sealer is released.
class EnvelopeSealer {
public:
    // Draws the envelope id and the nonce and authenticates the header.
    static std::expected<EnvelopeSealer, error::CoreError> begin(const EncryptedEnvelope::Key& key,
                                                                 const contracts::KeyId& key_id,
                                                                 const contracts::Timestamp& created_at,
                                                                 std::optional<contracts::Timestamp> expires_at,
                                                                 std::vector<std::string> associated_data);
    EnvelopeSealer(EnvelopeSealer&&) noexcept;
    EnvelopeSealer& operator=(EnvelopeSealer&&) = delete;
    ~EnvelopeSealer();

    // Every field of the envelope but the ciphertext, which stays empty.
    const EncryptedEnvelope& envelope() const { return envelope_; }
    // Encrypts the next `size` bytes of plaintext into `out`, which may be
    // the plaintext itself.
    void encrypt(const std::uint8_t* plaintext, std::size_t size, std::uint8_t* out);
    // The tag that ends the ciphertext; nothing may be encrypted after it.
    std::array<std::uint8_t, 16> finish();

private:
    struct Cipher;
    EnvelopeSealer(EncryptedEnvelope envelope, std::unique_ptr<Cipher> cipher);

    EncryptedEnvelope envelope_;
    std::unique_ptr<Cipher> cipher_;
};

// The stored form leaves out an absent expiry and an empty context list, and
// reads them back as none and empty.
constexpr auto json_record(json::type_tag<EncryptedEnvelope>) {
    using E = EncryptedEnvelope;
    return json::record("EncryptedEnvelope", json::Absent::omitted, json::required("format_version", &E::format_version),
                        json::required("envelope_id", &E::envelope_id), json::required("algorithm", &E::algorithm),
                        json::required("key_id", &E::key_id), json::required("created_at", &E::created_at),
                        json::defaulted("expires_at", &E::expires_at),
                        json::defaulted("associated_data", &E::associated_data).omit_empty(),
                        json::required("nonce", &E::nonce).not_covered(),
                        json::required("ciphertext", &E::ciphertext).not_covered());
}

}  // namespace selvarind::crypto
