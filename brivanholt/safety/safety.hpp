#pragma once
// Safety numbers: a 60-digit number that two parties derive independently
// from their identities and public keys and compare out of band.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "selvarind/contracts/ids.hpp"
#include "selvarind/crypto/hash.hpp"
#include "selvarind/json/record.hpp"

namespace brivanholt::safety {

// One side. The keys are opaque bytes: never decoded as curve points.
struct SafetyParty {
    selvarind::contracts::IdentityId identity_id;
    std::array<std::uint8_t, 32> signing_key{};
    std::array<std::uint8_t, 32> exchange_key{};
};

struct SafetyNumber {
    std::uint16_t version = 1;
    std::string digits;             // 60 decimal digits
    std::string display;            // twelve groups of five, single spaces
    std::string short_fingerprint;  // first 16 characters of full_fingerprint
    std::string full_fingerprint;   // the 32-byte transcript hash in hex
    selvarind::crypto::hash::ContentHash qr_hash{selvarind::crypto::hash::HashAlgorithm::Blake3, {}};

    bool operator==(const SafetyNumber&) const = default;
};

class SafetyError {
public:
    enum class Kind { UnsupportedQrVersion, QrExpired, QrSignatureInvalid, Canonical };

    static SafetyError unsupported_qr_version(std::uint16_t found, std::uint16_t expected);
    static SafetyError qr_expired(std::string at);
    static SafetyError qr_signature_invalid();
    static SafetyError canonical(std::string text);

    Kind kind() const { return kind_; }
    std::string message() const;

    bool operator==(const SafetyError&) const = default;

private:
    SafetyError(Kind kind, std::string text = {}, std::uint16_t found = 0, std::uint16_t expected = 0)
        : kind_(kind), text_(std::move(text)), found_(found), expected_(expected) {}
    Kind kind_;
    std::string text_;
    std::uint16_t found_;
    std::uint16_t expected_;
};

// Deterministic, and the same whichever party is passed first. Any keys and
// any context (the empty text included) are accepted.
std::expected<SafetyNumber, SafetyError> derive_safety_number(const SafetyParty& a, const SafetyParty& b,
                                                              std::string_view context);

// The result of `contact safety-number --json`; qr_hash as "blake3:" text.
constexpr auto json_record(selvarind::json::type_tag<SafetyNumber>) {
    namespace json = selvarind::json;
    using S = SafetyNumber;
    return json::record("SafetyNumber", json::Absent::null, json::required("version", &S::version),
                        json::required("digits", &S::digits), json::required("display", &S::display),
                        json::required("short_fingerprint", &S::short_fingerprint),
                        json::required("full_fingerprint", &S::full_fingerprint),
                        json::required("qr_hash", &S::qr_hash));
}

}  // namespace brivanholt::safety
