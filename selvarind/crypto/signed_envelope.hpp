#pragma once
// A payload signed with Ed25519 together with who signed it (a key id), when,
// until when, and for which use (a list of context strings). The signature
// covers the canonical JSON of the signed view, rebuilt from the typed
// values, so every text form that the reader accepts for the same values
// verifies alike, and members that the file leaves out count as null or [].
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "selvarind/contracts/ids.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/crypto/canonical.hpp"
#include "selvarind/crypto/envelope_checks.hpp"
#include "selvarind/crypto/hash.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/error/core_error.hpp"
#include "selvarind/json/record.hpp"
#include "selvarind/json/value.hpp"

namespace selvarind::crypto {

template <class Payload>
struct SignedEnvelope {
    std::uint16_t format_version = 1;
    contracts::EnvelopeId envelope_id;
    contracts::KeyId key_id;  // carried and signed, never compared
    contracts::Timestamp created_at;
    std::optional<contracts::Timestamp> expires_at;  // none: never expires
    std::vector<std::string> associated_data;
    Payload payload;
    std::optional<hash::ContentHash> previous_hash;  // carried and signed only
    Signature signature;

    // Signs a fresh envelope (new random envelope id, format version 1).
    static std::expected<SignedEnvelope, error::CoreError> sign(Payload payload, const contracts::KeyId& key_id,
                                                                const SigningKey& signing_key,
                                                                const contracts::Timestamp& created_at,
                                                                const std::optional<contracts::Timestamp>& expires_at,
                                                                std::vector<std::string> associated_data,
                                                                std::optional<hash::ContentHash> previous_hash);

    // Checks in order, the first failure deciding: the format version, the
    // context list (equal to `expected`, element by element), the canonical
    // bytes, the signature, the expiry (valid up to and including it).
    std::expected<void, error::CoreError> verify(const VerifyingKey& key, const contracts::Timestamp& now,
                                                 const std::vector<std::string>& expected) const;

    bool operator==(const SignedEnvelope&) const = default;
};

// What the signature covers: every member but the signature, each written
// whatever it holds (no expiry or previous hash as null, no context as []).
// Its canonical bytes are written straight from the envelope (a bundle's
// generic value would cost more than all the rest of signing or verifying);
// they are those of its JSON value below.
template <class Payload>
struct EnvelopeSignable {
    const SignedEnvelope<Payload>& envelope;

    std::expected<std::string, error::CoreError> canonical_bytes() const { return canonical::covered_bytes(envelope); }
};

template <class Payload>
json::Value to_value(const EnvelopeSignable<Payload>& view) {
    return json::covered_value(view.envelope);
}

// The file form leaves out an absent expiry, an empty context list and an
// absent previous hash; the reader takes them back as none and empty, also
// when the array form ends before them.
template <class Payload>
constexpr auto json_record(json::type_tag<SignedEnvelope<Payload>>) {
    using E = SignedEnvelope<Payload>;
    return json::record("SignedEnvelope", json::Absent::omitted,
                        json::required("format_version", &E::format_version),
                        json::required("envelope_id", &E::envelope_id), json::required("key_id", &E::key_id),
                        json::required("created_at", &E::created_at), json::defaulted("expires_at", &E::expires_at),
                        json::defaulted("associated_data", &E::associated_data).omit_empty(),
                        json::required("payload", &E::payload), json::defaulted("previous_hash", &E::previous_hash),
                        json::required("signature", &E::signature).not_covered());
}

namespace detail {

// The checks of verify after the header's (envelope_checks.hpp): the
// signature over the view's canonical bytes, then the expiry.
std::expected<void, error::CoreError> check_envelope_signature(
    const std::expected<std::string, error::CoreError>& signed_bytes, const Signature& signature,
    const VerifyingKey& key, const std::optional<contracts::Timestamp>& expires_at, const contracts::Timestamp& now);

}  // namespace detail

template <class Payload>
std::expected<SignedEnvelope<Payload>, error::CoreError> SignedEnvelope<Payload>::sign(
    Payload payload, const contracts::KeyId& key_id, const SigningKey& signing_key,
    const contracts::Timestamp& created_at, const std::optional<contracts::Timestamp>& expires_at,
    std::vector<std::string> associated_data, std::optional<hash::ContentHash> previous_hash) {
    SignedEnvelope envelope;
    envelope.envelope_id = contracts::EnvelopeId::generate();
    envelope.key_id = key_id;
    envelope.created_at = created_at;
    envelope.expires_at = expires_at;
    envelope.associated_data = std::move(associated_data);
    envelope.payload = std::move(payload);
    envelope.previous_hash = std::move(previous_hash);
    auto bytes = EnvelopeSignable<Payload>{envelope}.canonical_bytes();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    envelope.signature = signing_key.sign_bytes(*bytes);
    return envelope;
}

template <class Payload>
std::expected<void, error::CoreError> SignedEnvelope<Payload>::verify(const VerifyingKey& key,
                                                                      const contracts::Timestamp& now,
                                                                      const std::vector<std::string>& expected) const {
    if (auto header = detail::check_envelope_header(format_version, associated_data, expected); !header)
        return header;
    return detail::check_envelope_signature(EnvelopeSignable<Payload>{*this}.canonical_bytes(), signature, key,
                                            expires_at, now);
}

}  // namespace selvarind::crypto
