/*
 * Runs the last two checks of SignedEnvelope::verify once the header checks have passed. Any
 * failure to build the canonical bytes is passed on first. Then the Ed25519 signature over those
 * bytes is checked, and only after that the expiry.
 */
#include "selvarind/crypto/signed_envelope.hpp"

namespace selvarind::crypto::detail {

using error::CoreError;

std::expected<void, CoreError> check_envelope_signature(const std::expected<std::string, CoreError>& signed_bytes,
                                                        const Signature& signature, const VerifyingKey& key,
                                                        const std::optional<contracts::Timestamp>& expires_at,
                                                        const contracts::Timestamp& now) {
    if (!signed_bytes) return std::unexpected(signed_bytes.error());
    // The verification error is returned unchanged, so callers see the same message verify_bytes
    // gives.
    if (auto verified = key.verify_bytes(*signed_bytes, signature); !verified) return verified;
    // After the signature: an altered envelope reports the alteration, not its age.
    if (expires_at && now.is_after(*expires_at)) return std::unexpected(CoreError::expired(expires_at->to_rfc3339()));
    return {};
}

}  // namespace selvarind::crypto::detail
