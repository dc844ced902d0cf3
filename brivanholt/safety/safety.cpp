/*
 * Derives a safety number from two parties and a context: the parties are put in a fixed order,
 * written with the context into a JSON transcript, canonically encoded and hashed with BLAKE3 in
 * derive-key mode to 96 bytes. All 96 bytes become twelve five-digit groups. The first 32 bytes,
 * which are the standard BLAKE3 output, give the hex fingerprints and, hashed again, the QR hash.
 * Sorting the parties before the transcript is built is what makes the result independent of
 * argument order. SafetyError reports a failed canonical encoding here, and has further kinds for
 * QR payload checks.
 */
#include "brivanholt/safety/safety.hpp"

#include <blake3.h>

#include <algorithm>
#include <cstdio>
#include <span>

#include "selvarind/crypto/canonical.hpp"

namespace brivanholt::safety {

namespace json = selvarind::json;
using selvarind::crypto::hash::ContentHash;

namespace {

// Domain-separation key for derive-key mode; changing it changes every safety number, and the
// test's hand-built fingerprint hard-codes the same text.
constexpr const char* kDeriveContext = "brivanholt safety-number v1";
// Twelve groups read 8 bytes each, using all 96 output bytes, and print 5 digits each, giving 60
// digits.
constexpr std::size_t kGroups = 12;

// Signing key, then exchange key, then identity bytes, each compared as
// unsigned bytes.
bool orders_after(const SafetyParty& a, const SafetyParty& b) {
    // std::array compares lexicographically as unsigned bytes, so a last byte of 0x80 sorts after
    // 0x7f; identical parties return false and stay as given.
    if (a.signing_key != b.signing_key) return a.signing_key > b.signing_key;
    if (a.exchange_key != b.exchange_key) return a.exchange_key > b.exchange_key;
    return a.identity_id.bytes() > b.identity_id.bytes();
}

// Each byte becomes a JSON number from 0 to 255, so a key is hashed as an array of integers, not
// as text.
json::Value byte_array(const std::array<std::uint8_t, 32>& bytes) {
    json::Array out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) out.emplace_back(static_cast<unsigned>(b));
    return json::Value(std::move(out));
}

// The element order inside a party is fixed: identity text, then signing key, then exchange key.
json::Value party_value(const SafetyParty& party) {
    return json::Value(json::Array{party.identity_id.to_string(), byte_array(party.signing_key),
                                   byte_array(party.exchange_key)});
}

// The canonical encoder fixes member order in the hashed bytes; the test's hand-written form lists
// context, parties, version.
json::Value transcript(const SafetyParty& first, const SafetyParty& second, std::string_view context) {
    return json::Value(json::Object{
        {"version", 1},
        {"context", std::string(context)},
        {"parties", json::Array{party_value(first), party_value(second)}},
    });
}

std::string digits_of(std::span<const std::uint8_t, 96> output) {
    std::string digits;
    for (std::size_t group = 0; group < kGroups; ++group) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < 8; ++i) n = n << 8 | output[8 * group + i];
        char text[8];
        // n % 100000 keeps the low five decimal digits and %05u zero-pads them, so a remainder of
        // 42 prints 00042; 8 chars hold the 5 digits plus the terminator.
        std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(n % 100000));
        digits += text;
    }
    return digits;
}

std::string display_of(const std::string& digits) {
    std::string display;
    for (std::size_t group = 0; group < kGroups; ++group) {
        if (group > 0) display.push_back(' ');
        // Group g covers digits 5g to 5g+4; with eleven separating spaces the display is 71
        // characters.
        display += digits.substr(5 * group, 5);
    }
    return display;
}

}  // namespace

SafetyError SafetyError::unsupported_qr_version(std::uint16_t found, std::uint16_t expected) {
    return SafetyError(Kind::UnsupportedQrVersion, {}, found, expected);
}
SafetyError SafetyError::qr_expired(std::string at) { return SafetyError(Kind::QrExpired, std::move(at)); }
SafetyError SafetyError::qr_signature_invalid() { return SafetyError(Kind::QrSignatureInvalid); }
SafetyError SafetyError::canonical(std::string text) { return SafetyError(Kind::Canonical, std::move(text)); }

std::string SafetyError::message() const {
    switch (kind_) {
        case Kind::UnsupportedQrVersion:
            return "qr payload version " + std::to_string(found_) + " is not supported (expected " +
                   std::to_string(expected_) + ")";
        case Kind::QrExpired:
            return "qr payload expired at " + text_;
        case Kind::QrSignatureInvalid:
            return "qr payload signature is invalid \u2014 treat as tampered";
        case Kind::Canonical:
            return "canonical encoding failed: " + text_;
    }
    // Reached only if kind_ holds a value outside the enumerators, since every enumerator returns
    // inside the switch.
    return {};
}

std::expected<SafetyNumber, SafetyError> derive_safety_number(const SafetyParty& a, const SafetyParty& b,
                                                              std::string_view context) {
    // The party that sorts lower always goes first in the transcript, so (a, b) and (b, a) hash
    // the same bytes.
    const bool swap = orders_after(a, b);
    auto bytes = selvarind::crypto::canonical::to_canonical_bytes(transcript(swap ? b : a, swap ? a : b, context));
    if (!bytes) return std::unexpected(SafetyError::canonical(bytes.error().message()));

    blake3_hasher hasher;
    blake3_hasher_init_derive_key(&hasher, kDeriveContext);
    blake3_hasher_update(&hasher, bytes->data(), bytes->size());
    // 96 bytes of extended output: all of them feed the digits, and the first 32 also feed the
    // fingerprints.
    std::array<std::uint8_t, 96> output{};
    blake3_hasher_finalize(&hasher, output.data(), output.size());

    // The first 32 bytes of the extended output are the standard hash.
    ContentHash::Digest digest{};
    std::copy_n(output.begin(), digest.size(), digest.begin());

    SafetyNumber number;
    number.digits = digits_of(output);
    number.display = display_of(number.digits);
    number.full_fingerprint = ContentHash(selvarind::crypto::hash::HashAlgorithm::Blake3, digest).to_hex();
    number.short_fingerprint = number.full_fingerprint.substr(0, 16);
    // The QR hash is a BLAKE3 hash of the 32-byte digest, not of the transcript.
    number.qr_hash = selvarind::crypto::hash::blake3_hash(digest);
    return number;
}


}  // namespace brivanholt::safety
