#pragma once
// The closed error enumeration of the core layer. Every variant has one fixed
// message; callers show it or embed it in messages of their own.
#include <string>
#include <utility>

namespace selvarind::error {

class CoreError {
public:
    enum class Kind {
        InvalidIdentifier,       // kind, reason
        UnsupportedVersion,      // requested, min, max
        CanonicalSerialization,  // text
        SignatureInvalid,
        UnknownAlgorithm,        // text
        Expired,                 // expired_at
        NotYetValid,             // not_before
        EncryptionFailed,
        DecryptionFailed,
        Validation,              // text
        UnknownProduct,          // text
    };

    static CoreError invalid_identifier(std::string kind, std::string reason);
    static CoreError unsupported_version(std::string requested, std::string min, std::string max);
    static CoreError canonical_serialization(std::string text);
    static CoreError signature_invalid();
    static CoreError unknown_algorithm(std::string text);
    static CoreError expired(std::string expired_at);
    static CoreError not_yet_valid(std::string not_before);
    static CoreError encryption_failed();
    static CoreError decryption_failed();
    static CoreError validation(std::string text);
    static CoreError unknown_product(std::string text);

    Kind kind() const { return kind_; }
    // The message shown to users, e.g. "validation failed: ...".
    std::string message() const;
    // The form for diagnostics: the kind's name, then its fields, each text
    // quoted by debug_quote.
    std::string debug() const;

    bool operator==(const CoreError&) const = default;

private:
    CoreError(Kind kind, std::string a = {}, std::string b = {}, std::string c = {})
        : kind_(kind), a_(std::move(a)), b_(std::move(b)), c_(std::move(c)) {}
    Kind kind_;
    std::string a_, b_, c_;
};

}  // namespace selvarind::error
