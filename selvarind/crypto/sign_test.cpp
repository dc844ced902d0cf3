/*
 * Unit tests for the Ed25519 types. SigningKey makes keys and signatures, VerifyingKey parses
 * 32-byte public keys and checks signatures, and Signature converts to and from hex and JSON.
 * Reference vectors run through from_bytes, sign_bytes and verify_bytes. Further tests cover
 * determinism, tampering, fresh keys and moves, then point decompression and the exact error texts
 * for bad keys, signatures and JSON input. The from_hex helper supplies every fixed-size byte
 * array the tests need.
 */
#include "selvarind/crypto/sign.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "selvarind/bytes/hex.hpp"

namespace selvarind::crypto {
namespace {

// Decodes a hex literal into an N-byte array. A decode failure counts as a test failure that names
// the literal, but the test goes on with the array as decode_hex left it, which starts
// zero-filled.
template <std::size_t N>
std::array<std::uint8_t, N> from_hex(std::string_view hex) {
    std::array<std::uint8_t, N> out{};
    EXPECT_TRUE(bytes::decode_hex(hex, out)) << hex;
    return out;
}

// RFC 8032, section 7.1, tests 1 and 2.
struct Rfc8032 {
    // Hex of the 32-byte private seed. The message below is raw bytes: empty for the first vector
    // and the single byte 0x72 for the second.
    const char* seed;
    const char* public_key;
    std::vector<std::uint8_t> message;
    const char* signature;
};

// Both entries feed the reference-vector test. kVectors[0] also gives the public key and signature
// text for the fingerprint and hex tests, and kVectors[1] gives the signature for the JSON tests.
const Rfc8032 kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", {},
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", {0x72},
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

TEST(SigningKey, ReproducesReferenceVectors) {
    for (const auto& v : kVectors) {
        // Each vector must match in both directions: the seed must rebuild the listed public key
        // and the exact lowercase signature text, and the listed public key parsed alone must
        // accept that signature.
        auto key = SigningKey::from_bytes(from_hex<32>(v.seed));
        EXPECT_EQ(key.verifying_key_bytes(), from_hex<32>(v.public_key));
        Signature sig = key.sign_bytes(v.message);
        EXPECT_EQ(sig.to_hex(), v.signature);
        auto vk = VerifyingKey::from_bytes(from_hex<32>(v.public_key));
        // ASSERT rather than EXPECT because vk is dereferenced next; a failure ends the whole test
        // and skips any remaining vectors.
        ASSERT_TRUE(vk.has_value());
        EXPECT_TRUE(vk->verify_bytes(v.message, sig).has_value());
    }
}

TEST(SigningKey, SignaturesVerifyAndAnyChangeBreaksThem) {
    auto key = SigningKey::generate();
    const std::string message = "trust me";
    Signature sig = key.sign_bytes(message);
    EXPECT_EQ(sig, key.sign_bytes(message));  // deterministic
    VerifyingKey vk = key.verifying_key();
    EXPECT_TRUE(vk.verify_bytes(message, sig).has_value());

    std::string changed = message;
    // Flips the lowest bit of the first character, a one-bit change to the message.
    changed[0] ^= 1;
    auto bad = vk.verify_bytes(changed, sig);
    ASSERT_FALSE(bad.has_value());
    // Verification failure carries this fixed message, the same for every kind of mismatch checked
    // here.
    EXPECT_EQ(bad.error().message(), "signature verification failed");

    auto sig_bytes = sig.bytes();
    // A signature is R then S, 32 bytes each, so index 40 flips one bit inside S.
    sig_bytes[40] ^= 0x10;
    EXPECT_FALSE(vk.verify_bytes(message, Signature(sig_bytes)).has_value());

    // A different fresh key must reject the signature, so it binds the key as well as the message.
    EXPECT_FALSE(SigningKey::generate().verifying_key().verify_bytes(message, sig).has_value());
}

TEST(SigningKey, GeneratedKeysAreFreshAndRebuildFromTheirSeed) {
    auto a = SigningKey::generate();
    auto b = SigningKey::generate();
    // Two generate calls must not give the same seed; reveal exposes the raw 32 bytes so they can
    // be compared.
    EXPECT_NE(a.seed().reveal(), b.seed().reveal());
    // from_bytes accepts both the wrapped seed and its revealed array, and either rebuilds the
    // same public key.
    EXPECT_EQ(SigningKey::from_bytes(a.seed()).verifying_key_bytes(), a.verifying_key_bytes());
    EXPECT_EQ(SigningKey::from_bytes(a.seed().reveal()).verifying_key_bytes(), a.verifying_key_bytes());
}

TEST(SigningKey, MovingWipesTheSource) {
    const std::array<std::uint8_t, 32> zeros{};
    auto a = SigningKey::generate();
    const auto seed = a.seed().reveal();
    // Move construction and, below, move assignment must each hand the seed over and leave the
    // source's seed reading as 32 zero bytes.
    SigningKey b = std::move(a);
    EXPECT_EQ(b.seed().reveal(), seed);
    EXPECT_EQ(a.seed().reveal(), zeros);  // NOLINT(bugprone-use-after-move)
    // c already holds its own generated key, so the assignment also checks that existing contents
    // are replaced.
    SigningKey c = SigningKey::generate();
    c = std::move(b);
    EXPECT_EQ(c.seed().reveal(), seed);
    EXPECT_EQ(b.seed().reveal(), zeros);  // NOLINT(bugprone-use-after-move)
}

TEST(VerifyingKey, FingerprintIsBlake3OfTheKeyBytes) {
    auto vk = VerifyingKey::from_bytes(from_hex<32>(kVectors[0].public_key));
    ASSERT_TRUE(vk.has_value());
    // The fingerprint is the BLAKE3 hash of the 32 key bytes, and its text form carries a blake3:
    // prefix.
    EXPECT_EQ(vk->fingerprint(), hash::blake3_hash(vk->bytes()));
    EXPECT_EQ(vk->fingerprint().to_string().substr(0, 7), "blake3:");
}

// y values encoded little-endian with their expected fate; the expectations
// were computed independently (Euler's criterion on (y^2-1)(dy^2+1) mod p).
struct Encoding {
    const char* hex;
    bool accepted;
};

class Decompression : public testing::TestWithParam<Encoding> {};

TEST_P(Decompression, AcceptsExactlyTheCurvePoints) {
    // Each encoding is either accepted and kept byte for byte, or refused with one fixed message.
    // bytes() returns even the non-canonical forms unchanged rather than reduced modulo p.
    auto vk = VerifyingKey::from_bytes(from_hex<32>(GetParam().hex));
    EXPECT_EQ(vk.has_value(), GetParam().accepted);
    if (vk) {
        EXPECT_EQ(vk->bytes(), from_hex<32>(GetParam().hex));
    } else {
        EXPECT_EQ(vk.error().message(),
                  "validation failed: invalid ed25519 public key: signature error: Cannot decompress Edwards point");
    }
}

// The last two entries are the first reference public key and the same key with the top bit of its
// final byte set; both decompress.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decompression,
    testing::Values(
        Encoding{"0000000000000000000000000000000000000000000000000000000000000000", true},   // y = 0, order 4
        Encoding{"0100000000000000000000000000000000000000000000000000000000000000", true},   // identity
        Encoding{"0100000000000000000000000000000000000000000000000000000000000080", true},   // x = 0, sign bit set
        Encoding{"0200000000000000000000000000000000000000000000000000000000000000", false},  // y = 2
        Encoding{"0200000000000000000000000000000000000000000000000000000000000080", false},
        Encoding{"0300000000000000000000000000000000000000000000000000000000000000", true},
        Encoding{"0700000000000000000000000000000000000000000000000000000000000000", false},
        Encoding{"0800000000000000000000000000000000000000000000000000000000000000", false},
        Encoding{"0900000000000000000000000000000000000000000000000000000000000000", true},
        // Non-canonical y >= p is taken modulo p rather than refused.
        Encoding{"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},   // p + 1
        Encoding{"efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},  // p + 2
        Encoding{"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", true},   // p + 18, sign set
        Encoding{"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true},
        Encoding{"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707519a", true}));

TEST(VerifyingKey, EveryDerivedKeyDecompresses) {
    // Sixty-four random keys. Every public key a SigningKey derives must parse back through
    // from_bytes, so key derivation and decompression agree.
    for (int i = 0; i < 64; ++i) {
        auto key = SigningKey::generate();
        EXPECT_TRUE(VerifyingKey::from_bytes(key.verifying_key_bytes()).has_value());
    }
}

TEST(VerifyingKey, SmallOrderKeysAreNotRejected) {
    // A = identity, R = identity, S = 0: [S]B - [k]A = identity = R for every
    // message, which the ordinary check accepts.
    auto identity = from_hex<32>("0100000000000000000000000000000000000000000000000000000000000000");
    auto vk = VerifyingKey::from_bytes(identity);
    ASSERT_TRUE(vk.has_value());
    // A 64-byte signature that is all zero except its first byte: R takes the identity's encoding
    // used above and S stays zero.
    Signature::Bytes sig{};
    sig[0] = 1;
    // Two unrelated messages both verify, so verify_bytes makes no small-order check on A or R.
    EXPECT_TRUE(vk->verify_bytes("any message", Signature(sig)).has_value());
    EXPECT_TRUE(vk->verify_bytes("another one", Signature(sig)).has_value());
}

TEST(SignatureHex, RoundTripsUpperCaseToLowerCase) {
    std::string upper = kVectors[0].signature;
    // Uppercases the whole hex text. The reader accepts it, but to_hex writes lowercase, so the
    // round trip must equal the original vector text.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    auto sig = Signature::from_hex(upper);
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(sig->to_hex(), kVectors[0].signature);
}

struct BadSignature {
    std::string text;
    std::string message;
};

class SignatureHexRejects : public testing::TestWithParam<BadSignature> {};

// Each bad text must fail with its exact message. The cases show the order of checks: byte length
// first, with exactly 128 bytes needed. Then characters are taken two at a time from the start. A
// pair that cuts a multi-byte UTF-8 character reports non-ASCII, and any other bad pair is quoted
// with control characters escaped.
TEST_P(SignatureHexRejects, WithItsMessage) {
    auto sig = Signature::from_hex(GetParam().text);
    ASSERT_FALSE(sig.has_value());
    EXPECT_EQ(sig.error().message(), GetParam().message);
}

// 126 bytes of valid hex, padding that brings a two-byte prefix or suffix up to the required 128
// bytes.
const std::string k126(126, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureHexRejects,
    testing::Values(
        BadSignature{std::string(127, 'a'), "validation failed: ed25519 signature must be 128 hex characters, got 127"},
        BadSignature{"", "validation failed: ed25519 signature must be 128 hex characters, got 0"},
        BadSignature{std::string(129, 'a'), "validation failed: ed25519 signature must be 128 hex characters, got 129"},
        // 127 characters, 128 bytes: on to the pair checks.
        BadSignature{"\xC3\xA9" + k126, "validation failed: invalid hex in signature: \"\xC3\xA9\""},
        BadSignature{"\xE2\x82\xAC" + std::string(125, 'a'), "validation failed: signature is not ASCII"},
        BadSignature{"a\xC3\xA9" + std::string(125, 'a'), "validation failed: signature is not ASCII"},
        BadSignature{k126 + "g0", "validation failed: invalid hex in signature: \"g0\""},
        BadSignature{"+a" + k126, "validation failed: invalid hex in signature: \"+a\""},
        BadSignature{"\t0" + k126, "validation failed: invalid hex in signature: \"\\t0\""},
        // The first failing pair decides.
        BadSignature{"zz" + std::string(122, 'a') + "\xE2\x82\xAC" + "a",
                     "validation failed: invalid hex in signature: \"zz\""}));

}  // namespace
}  // namespace selvarind::crypto

namespace selvarind::crypto {
namespace {

// The JSON form is the hex string alone: written compact, turned into a json::Value, and read back
// with surrounding whitespace ignored.
TEST(SignatureJson, IsTheHexTextAsAString) {
    auto sig = Signature::from_hex(kVectors[1].signature);
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(json::write_compact(*sig), "\"" + std::string(kVectors[1].signature) + "\"");
    EXPECT_EQ(json::to_value(*sig), json::Value(kVectors[1].signature));
    auto read = json::read_document<Signature>(" \"" + std::string(kVectors[1].signature) + "\" ");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, *sig);
}

TEST(SignatureJson, ParserFailuresBecomeReadingErrors) {
    auto read = json::read_document<Signature>("\"abcdef012345\"");
    ASSERT_FALSE(read.has_value());
    // Errors from Signature::from_hex come out of the reader with a position added; column 14 is
    // the closing quote of the 12-character string.
    EXPECT_EQ(read.error().to_string(),
              "validation failed: ed25519 signature must be 128 hex characters, got 12 at line 1 column 14");
    auto wrong = json::read_document<Signature>("true");
    ASSERT_FALSE(wrong.has_value());
    // A non-string token is a type error placed at its last character, column 4 for true.
    EXPECT_EQ(wrong.error().to_string(), "invalid type: boolean `true`, expected a string at line 1 column 4");
}

}  // namespace
}  // namespace selvarind::crypto
