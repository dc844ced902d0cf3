/*
 * A parameterised test runs one case per error kind and checks its kind, user message and debug
 * form against fixed strings. A separate test checks that equality compares both the kind and the
 * stored texts.
 */
#include "selvarind/error/core_error.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using selvarind::error::CoreError;

// Each case pairs an error built by a factory with the kind, message and debug text it must
// produce.
struct ErrorCase {
    CoreError error;
    CoreError::Kind kind;
    std::string message;
    std::string debug;
};

// Each parameter is printed by its expected debug form, so a failing case is named readably in
// gtest output.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.debug; }

class CoreErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CoreErrorTest, MessageAndDebugForm) {
    const auto& c = GetParam();
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
}

using K = CoreError::Kind;

// The list covers all eleven kinds. Quotes, a newline and a backslash each appear in one case, to
// show that message() leaves them raw while debug() escapes them.
INSTANTIATE_TEST_SUITE_P(
    AllVariants, CoreErrorTest,
    ::testing::Values(
        ErrorCase{CoreError::invalid_identifier("IdentityId", "invalid length: found 3"),
                  K::InvalidIdentifier, "invalid IdentityId identifier: invalid length: found 3",
                  "InvalidIdentifier { kind: \"IdentityId\", reason: \"invalid length: found 3\" }"},
        ErrorCase{CoreError::unsupported_version("2", "1", "1"), K::UnsupportedVersion,
                  "unsupported contract version: 2 (supported 1..=1)",
                  "UnsupportedVersion { requested: \"2\", min: \"1\", max: \"1\" }"},
        ErrorCase{CoreError::canonical_serialization("bad \"float\""), K::CanonicalSerialization,
                  "canonical serialization failed: bad \"float\"",
                  "CanonicalSerialization(\"bad \\\"float\\\"\")"},
        ErrorCase{CoreError::signature_invalid(), K::SignatureInvalid,
                  "signature verification failed", "SignatureInvalid"},
        ErrorCase{CoreError::unknown_algorithm("md5"), K::UnknownAlgorithm,
                  "unknown or rejected algorithm: md5", "UnknownAlgorithm(\"md5\")"},
        ErrorCase{CoreError::expired("2024-01-01T00:00:00Z"), K::Expired,
                  "envelope expired at 2024-01-01T00:00:00Z",
                  "Expired { expired_at: \"2024-01-01T00:00:00Z\" }"},
        ErrorCase{CoreError::not_yet_valid("2030-01-01T00:00:00Z"), K::NotYetValid,
                  "envelope is not yet valid until 2030-01-01T00:00:00Z",
                  "NotYetValid { not_before: \"2030-01-01T00:00:00Z\" }"},
        ErrorCase{CoreError::encryption_failed(), K::EncryptionFailed, "encryption failed",
                  "EncryptionFailed"},
        ErrorCase{CoreError::decryption_failed(), K::DecryptionFailed, "decryption failed",
                  "DecryptionFailed"},
        ErrorCase{CoreError::validation("line\nbreak"), K::Validation,
                  "validation failed: line\nbreak", "Validation(\"line\\nbreak\")"},
        ErrorCase{CoreError::unknown_product("x\\y"), K::UnknownProduct, "unknown product: x\\y",
                  "UnknownProduct(\"x\\\\y\")"}));

// The same text under two different kinds must compare unequal, so kind is part of equality and
// not only the texts.
TEST(CoreErrorEquality, ComparesKindAndTexts) {
    EXPECT_EQ(CoreError::validation("a"), CoreError::validation("a"));
    EXPECT_NE(CoreError::validation("a"), CoreError::validation("b"));
    EXPECT_NE(CoreError::validation("a"), CoreError::unknown_product("a"));
}

}  // namespace
