/*
 * Builds each error kind through a named factory that stores up to three texts in the slots a_, b_
 * and c_. What each slot means depends on the kind. message() and debug() both switch on the kind
 * to format those slots. message() embeds the texts as they are, while debug() quotes every text
 * through debug_quote, so control characters and quotes become visible escapes.
 */
#include "selvarind/error/core_error.hpp"

#include <utility>

#include "selvarind/error/debug_quote.hpp"

namespace selvarind::error {

// kind goes in a_ and reason in b_. message() prints them as "invalid <kind> identifier:
// <reason>".
CoreError CoreError::invalid_identifier(std::string kind, std::string reason) {
    return CoreError(Kind::InvalidIdentifier, std::move(kind), std::move(reason));
}
// requested, min and max fill a_, b_ and c_ in that order.
CoreError CoreError::unsupported_version(std::string requested, std::string min, std::string max) {
    return CoreError(Kind::UnsupportedVersion, std::move(requested), std::move(min), std::move(max));
}
CoreError CoreError::canonical_serialization(std::string text) {
    return CoreError(Kind::CanonicalSerialization, std::move(text));
}
// Kinds without texts leave all three slots empty, so equality for them depends on the kind alone.
CoreError CoreError::signature_invalid() { return CoreError(Kind::SignatureInvalid); }
CoreError CoreError::unknown_algorithm(std::string text) {
    return CoreError(Kind::UnknownAlgorithm, std::move(text));
}
CoreError CoreError::expired(std::string expired_at) {
    return CoreError(Kind::Expired, std::move(expired_at));
}
CoreError CoreError::not_yet_valid(std::string not_before) {
    return CoreError(Kind::NotYetValid, std::move(not_before));
}
CoreError CoreError::encryption_failed() { return CoreError(Kind::EncryptionFailed); }
CoreError CoreError::decryption_failed() { return CoreError(Kind::DecryptionFailed); }
CoreError CoreError::validation(std::string text) {
    return CoreError(Kind::Validation, std::move(text));
}
CoreError CoreError::unknown_product(std::string text) {
    return CoreError(Kind::UnknownProduct, std::move(text));
}

// For example, unsupported_version("2", "1", "1") formats as "unsupported contract version: 2
// (supported 1..=1)". Newlines and quotes in a text pass through unchanged.
std::string CoreError::message() const {
    switch (kind_) {
        case Kind::InvalidIdentifier: return "invalid " + a_ + " identifier: " + b_;
        case Kind::UnsupportedVersion:
            return "unsupported contract version: " + a_ + " (supported " + b_ + "..=" + c_ + ")";
        case Kind::CanonicalSerialization: return "canonical serialization failed: " + a_;
        case Kind::SignatureInvalid: return "signature verification failed";
        case Kind::UnknownAlgorithm: return "unknown or rejected algorithm: " + a_;
        case Kind::Expired: return "envelope expired at " + a_;
        case Kind::NotYetValid: return "envelope is not yet valid until " + a_;
        case Kind::EncryptionFailed: return "encryption failed";
        case Kind::DecryptionFailed: return "decryption failed";
        case Kind::Validation: return "validation failed: " + a_;
        case Kind::UnknownProduct: return "unknown product: " + a_;
    }
    // This is reached only if kind_ holds a value that is not one of the listed enumerators. It
    // gives an empty string.
    return {};
}

namespace {

// This is the form for kinds with one unnamed text. For example, validation("line\nbreak") gives
// Validation("line\\nbreak").
std::string tuple_form(const char* name, const std::string& text) {
    return std::string(name) + "(" + debug_quote(text) + ")";
}

// This renders one named member as name: "quoted text", for the brace forms.
std::string field(const char* name, const std::string& text) {
    return std::string(name) + ": " + debug_quote(text);
}

}  // namespace

// Kinds with named texts use a brace form, such as Expired { expired_at: "..." }. Kinds with one
// unnamed text use the tuple form, and kinds without texts print only their name.
std::string CoreError::debug() const {
    switch (kind_) {
        case Kind::InvalidIdentifier:
            return "InvalidIdentifier { " + field("kind", a_) + ", " + field("reason", b_) + " }";
        case Kind::UnsupportedVersion:
            return "UnsupportedVersion { " + field("requested", a_) + ", " + field("min", b_) + ", " +
                   field("max", c_) + " }";
        case Kind::CanonicalSerialization: return tuple_form("CanonicalSerialization", a_);
        case Kind::SignatureInvalid: return "SignatureInvalid";
        case Kind::UnknownAlgorithm: return tuple_form("UnknownAlgorithm", a_);
        case Kind::Expired: return "Expired { " + field("expired_at", a_) + " }";
        case Kind::NotYetValid: return "NotYetValid { " + field("not_before", a_) + " }";
        case Kind::EncryptionFailed: return "EncryptionFailed";
        case Kind::DecryptionFailed: return "DecryptionFailed";
        case Kind::Validation: return tuple_form("Validation", a_);
        case Kind::UnknownProduct: return tuple_form("UnknownProduct", a_);
    }
    return {};
}

}  // namespace selvarind::error
