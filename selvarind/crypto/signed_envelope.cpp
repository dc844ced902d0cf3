#include "selvarind/crypto/signed_envelope.hpp"

namespace selvarind::crypto::detail {

using error::CoreError;

std::expected<void, CoreError> check_envelope_signature(const json::Value& signed_view, const Signature& signature,
                                                        const VerifyingKey& key,
                                                        const std::optional<contracts::Timestamp>& expires_at,
                                                        const contracts::Timestamp& now) {
    auto bytes = canonical::to_canonical_bytes(signed_view);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto verified = key.verify_bytes(*bytes, signature); !verified) return verified;
    // After the signature: an altered envelope reports the alteration, not its age.
    if (expires_at && now.is_after(*expires_at)) return std::unexpected(CoreError::expired(expires_at->to_rfc3339()));
    return {};
}

}  // namespace selvarind::crypto::detail
