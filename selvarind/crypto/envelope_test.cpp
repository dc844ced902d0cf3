/*
 * Checks the envelope against libsodium's XChaCha20-Poly1305 in both directions, for one-shot and
 * piecewise sealing and for both open overloads. It also pins the error each failed open reports
 * and the order the checks run in. A fixture holds a fixed key, a fresh key id, a creation time
 * and a one-entry context, with helpers that seal with them and open expecting success or failure.
 * A second group covers the stored JSON form: which members are left out, what still reads, and
 * the errors for malformed documents.
 */
#include "selvarind/crypto/envelope.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "selvarind/crypto/canonical.hpp"

namespace selvarind::crypto {
namespace {

using contracts::KeyId;
using contracts::Timestamp;
using error::CoreError;

class EnvelopeTest : public testing::Test {
protected:
    EncryptedEnvelope::Key key{};
    KeyId key_id = KeyId::generate();
    Timestamp created = Timestamp::from_unix(1709622489);  // 2024-03-05T07:08:09Z
    // Sixty seconds after created, so an envelope that expires at created is already past its
    // expiry here.
    Timestamp now = created.saturating_add_seconds(60);
    std::vector<std::string> context{"brivanholt/local-store/v1"};

    void SetUp() override {
        // A non-zero key pattern: byte i is i*7+1.
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }

    EncryptedEnvelope seal(std::string_view plaintext, std::optional<Timestamp> expires = std::nullopt) {
        auto envelope = EncryptedEnvelope::seal(plaintext, key, key_id, created, expires, context);
        EXPECT_TRUE(envelope.has_value());
        // A failed seal is already reported by EXPECT_TRUE; the default envelope lets the test run
        // on and fail its later checks.
        return envelope.value_or(EncryptedEnvelope{});
    }

    std::string open_text(const EncryptedEnvelope& envelope) {
        auto plain = envelope.open(key, now, context);
        EXPECT_TRUE(plain.has_value()) << plain.error().message();
        // An unexpected failure yields an empty string, so the comparison that follows fails as
        // well.
        return plain ? std::string(plain->begin(), plain->end()) : std::string();
    }

    std::string open_error(const EncryptedEnvelope& envelope, const EncryptedEnvelope::Key& with,
                           const std::vector<std::string>& expected) {
        auto plain = envelope.open(with, now, expected);
        EXPECT_FALSE(plain.has_value());
        // An unexpected success yields an empty message, so the caller's comparison fails.
        return plain ? std::string() : plain.error().message();
    }
    std::string open_error(const EncryptedEnvelope& envelope) { return open_error(envelope, key, context); }
};

TEST_F(EnvelopeTest, SealsFreshlyAndOpens) {
    auto a = seal("{\"state\":1}");
    auto b = seal("{\"state\":1}");
    // Each seal draws its own id and nonce even for identical input, so the ciphertexts differ
    // too.
    EXPECT_NE(a.envelope_id, b.envelope_id);
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertext, b.ciphertext);
    EXPECT_EQ(a.nonce.size(), 24u);
    // The 11-character plaintext plus the 16-byte tag.
    EXPECT_EQ(a.ciphertext.size(), 11u + 16u);
    EXPECT_EQ(a.format_version, 1);
    EXPECT_EQ(a.key_id, key_id);
    EXPECT_EQ(a.created_at, created);
    EXPECT_EQ(a.associated_data, context);
    EXPECT_EQ(open_text(a), "{\"state\":1}");
    EXPECT_EQ(open_text(b), "{\"state\":1}");
}

TEST_F(EnvelopeTest, EmptyPlaintextIsJustTheTag) {
    auto envelope = seal("");
    EXPECT_EQ(envelope.ciphertext.size(), 16u);
    EXPECT_EQ(open_text(envelope), "");
}

// The cipher is XChaCha20-Poly1305 as libsodium has it, both ways, for
// plaintexts of several sizes; opening in place gives the same plaintext.
TEST_F(EnvelopeTest, AgreesWithLibsodiumAndOpensInPlace) {
    // Sizes on both sides of the 64-byte block boundary, plus one large size that is not a
    // multiple of 64.
    for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 4096u, 300'001u}) {
        std::string plaintext(size, '\0');
        for (std::size_t i = 0; i < size; ++i) plaintext[i] = static_cast<char>(i * 31 + 7);
        auto envelope = seal(plaintext);
        const std::string header = canonical::to_canonical_bytes(envelope.header_value()).value();
        const auto* ad = reinterpret_cast<const unsigned char*>(header.data());

        std::vector<unsigned char> decrypted(size);
        unsigned long long decrypted_size = 0;
        // The combined API treats the last 16 bytes as the tag, which matches the envelope's
        // layout.
        ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(decrypted.data(), &decrypted_size, nullptr,
                                                             envelope.ciphertext.data(), envelope.ciphertext.size(),
                                                             ad, header.size(), envelope.nonce.data(), key.data()),
                  0)
            << size;
        EXPECT_EQ(std::string(decrypted.begin(), decrypted.end()), plaintext);

        std::vector<unsigned char> theirs(size + 16);
        unsigned long long theirs_size = 0;
        // Re-encrypting under the same nonce and header gives identical bytes only if every
        // keystream block and MAC input matches.
        crypto_aead_xchacha20poly1305_ietf_encrypt(theirs.data(), &theirs_size, decrypted.data(), size, ad,
                                                   header.size(), nullptr, envelope.nonce.data(), key.data());
        EXPECT_EQ(theirs, envelope.ciphertext) << size;

        // The const open comes first, because the rvalue open takes the ciphertext buffer.
        EXPECT_EQ(open_text(envelope), plaintext);
        auto in_place = std::move(envelope).open(key, now, context);
        ASSERT_TRUE(in_place.has_value()) << size;
        EXPECT_EQ(std::string(in_place->begin(), in_place->end()), plaintext);
    }
}

// A plaintext sealed a piece at a time, in pieces of every alignment to the
// cipher's 64-byte blocks and under headers of several lengths (the
// authenticated data is padded to 16 bytes), gives libsodium's ciphertext.
TEST_F(EnvelopeTest, PiecewiseSealingAgreesWithLibsodium) {
    // Contexts chosen so the canonical header differs in length, giving different amounts of
    // header padding.
    const std::vector<std::vector<std::string>> contexts{{}, context, {"a", "bc"}, {std::string(100, 'x')}};
    for (const auto& ad_list : contexts) {
        for (std::size_t size : {0u, 1u, 15u, 64u, 65u, 1000u, 4097u}) {
            // Pieces smaller than, equal to and larger than a block, so calls start mid-block, end
            // mid-block and span whole blocks.
            for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 200u}) {
                SCOPED_TRACE(testing::Message() << ad_list.size() << " " << size << " " << piece);
                std::vector<std::uint8_t> plaintext(size);
                for (std::size_t i = 0; i < size; ++i) plaintext[i] = static_cast<std::uint8_t>(i * 13 + 5);
                auto sealer = EnvelopeSealer::begin(key, key_id, created, std::nullopt, ad_list);
                ASSERT_TRUE(sealer.has_value());
                std::vector<std::uint8_t> ours(size);
                // The last piece is shorter whenever size is not a multiple of piece. Size 0 makes
                // no call at all, leaving just the tag.
                for (std::size_t at = 0; at < size; at += piece)
                    sealer->encrypt(plaintext.data() + at, std::min(piece, size - at), ours.data() + at);
                const auto tag = sealer->finish();
                ours.insert(ours.end(), tag.begin(), tag.end());

                const EncryptedEnvelope& envelope = sealer->envelope();
                // The sealer never fills in ciphertext; it only hands it out.
                EXPECT_TRUE(envelope.ciphertext.empty());
                const std::string header = canonical::to_canonical_bytes(envelope.header_value()).value();
                std::vector<unsigned char> theirs(size + 16);
                unsigned long long theirs_size = 0;
                crypto_aead_xchacha20poly1305_ietf_encrypt(theirs.data(), &theirs_size, plaintext.data(), size,
                                                           reinterpret_cast<const unsigned char*>(header.data()),
                                                           header.size(), nullptr, envelope.nonce.data(), key.data());
                EXPECT_EQ(ours, theirs);
            }
        }
    }
}

TEST_F(EnvelopeTest, FailedOpenInPlaceReportsLikeOpen) {
    auto envelope = seal("secret state");
    EncryptedEnvelope::Key other = key;
    other[0] ^= 1;
    EXPECT_EQ(open_error(envelope, other, context), "decryption failed");
    auto tampered = envelope;
    tampered.ciphertext[0] ^= 1;
    // envelope is opened with the wrong key and tampered with the right one, both in place.
    for (auto* candidate : {&envelope, &tampered}) {
        auto opened = std::move(*candidate).open(candidate == &envelope ? other : key, now, context);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().message(), "decryption failed");
    }
    // The checks before the cipher leave the ciphertext where it was.
    const auto expired = seal("state", created);
    auto kept = expired;
    auto refused = std::move(kept).open(key, now, context);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "envelope expired at 2024-03-05T07:08:09Z");
    // The rvalue open failed before taking the buffer, so kept still holds its ciphertext.
    EXPECT_EQ(kept.ciphertext, expired.ciphertext);  // NOLINT(bugprone-use-after-move)
}

TEST_F(EnvelopeTest, AssociatedDataIsTheCanonicalHeader) {
    // Decrypt with libsodium directly, the associated data typed out by hand.
    auto envelope = seal("secret");
    // Keys in sorted order, the null expiry present, and no nonce or ciphertext.
    std::string ad = "{\"algorithm\":\"xchacha20-poly1305\",\"associated_data\":[\"brivanholt/local-store/v1\"],"
                     "\"created_at\":\"2024-03-05T07:08:09Z\",\"envelope_id\":\"" +
                     envelope.envelope_id.to_string() + "\",\"expires_at\":null,\"format_version\":1,\"key_id\":\"" +
                     key_id.to_string() + "\"}";
    std::string plain(envelope.ciphertext.size() - 16, '\0');
    unsigned long long length = 0;
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                  reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr, envelope.ciphertext.data(),
                  envelope.ciphertext.size(), reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                  envelope.nonce.data(), key.data()),
              0);
    EXPECT_EQ(plain, "secret");
}

TEST_F(EnvelopeTest, EmptyContextAuthenticatesAnEmptyArray) {
    context.clear();
    auto envelope = seal("x");
    EXPECT_EQ(open_text(envelope), "x");
    auto bytes = envelope.header_value();
    // An empty context is still authenticated, as an empty array rather than an absent member.
    ASSERT_TRUE(bytes.as_object().at("associated_data").as_array().empty());
    EXPECT_TRUE(bytes.as_object().at("expires_at").is_null());
}

TEST_F(EnvelopeTest, ChangedHeaderFieldsFailAsDecryption) {
    // An expiry an hour past now keeps the expiry check quiet, so every change below reaches the
    // cipher.
    const auto original = seal("payload", now.saturating_add_seconds(3600));
    auto changed = [&](auto change) {
        EncryptedEnvelope e = original;
        change(e);
        return open_error(e);
    };
    const std::string failed = "decryption failed";
    EXPECT_EQ(changed([](auto& e) { e.key_id = KeyId::generate(); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.envelope_id = contracts::EnvelopeId::generate(); }), failed);
    // Header fields reach only the associated data, yet each change still breaks the tag.
    EXPECT_EQ(changed([](auto& e) { e.created_at = e.created_at.saturating_add_seconds(1); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.expires_at = e.expires_at->saturating_add_seconds(1); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.expires_at.reset(); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.nonce[0] ^= 1; }), failed);
    EXPECT_EQ(changed([](auto& e) { e.ciphertext.back() ^= 1; }), failed);
    // A 15-byte ciphertext cannot hold the tag and a 23-byte nonce fails the length check; both
    // report the same as a bad tag.
    EXPECT_EQ(changed([](auto& e) { e.ciphertext.resize(15); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.nonce.pop_back(); }), failed);
    auto wrong_key = key;
    wrong_key[0] ^= 1;
    EXPECT_EQ(open_error(original, wrong_key, context), failed);

    // Adding an expiry that has not passed is caught by the header as well.
    auto no_expiry = seal("payload");
    no_expiry.expires_at = now.saturating_add_seconds(10);
    EXPECT_EQ(open_error(no_expiry), failed);
}

TEST_F(EnvelopeTest, ChecksRunInOrder) {
    // Sealed already expired and opened with a key that would also fail, so each error shows which
    // check ran first.
    auto envelope = seal("payload", created);
    auto wrong_key = key;
    wrong_key[5] ^= 0xFF;
    const std::string mismatch = "validation failed: envelope associated data does not match the expected context";

    // Context before expiry and before the key.
    EXPECT_EQ(open_error(envelope, wrong_key, {"brivanholt/local-store/v1", "extra"}), mismatch);
    // A trailing space is a mismatch, since the context is not normalised.
    EXPECT_EQ(open_error(envelope, wrong_key, {"brivanholt/local-store/v1 "}), mismatch);
    EXPECT_EQ(open_error(envelope, wrong_key, {}), mismatch);

    // Expiry before the key and before the nonce test.
    EXPECT_EQ(open_error(envelope, wrong_key, context), "envelope expired at 2024-03-05T07:08:09Z");
    auto short_nonce = envelope;
    short_nonce.nonce.resize(23);
    // The short nonce would also fail, but expiry is checked earlier.
    EXPECT_EQ(open_error(short_nonce), "envelope expired at 2024-03-05T07:08:09Z");

    // Version before everything.
    auto v2 = envelope;
    v2.format_version = 2;
    // Wrong version, context and key at once: the version error wins.
    EXPECT_EQ(open_error(v2, wrong_key, {"other"}), "unsupported contract version: 2 (supported 1..=1)");
}

TEST_F(EnvelopeTest, ContextOrderMatters) {
    context = {"a", "b"};
    auto envelope = seal("payload");
    EXPECT_EQ(open_error(envelope, key, {"b", "a"}),
              "validation failed: envelope associated data does not match the expected context");
}

TEST_F(EnvelopeTest, ExpiryIsInclusive) {
    auto envelope = seal("payload", now);
    EXPECT_EQ(open_text(envelope), "payload");
    // Refused one second past the expiry instant.
    auto later = envelope.open(key, now.saturating_add_seconds(1), context);
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().kind(), CoreError::Kind::Expired);
}

}  // namespace
}  // namespace selvarind::crypto

namespace selvarind::crypto {
namespace {

using contracts::KeyId;
using contracts::Timestamp;

// Fixed ids so the written JSON can be compared as text.
const char* const kEnvelopeId = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0";
const char* const kKeyId = "01234567-89ab-cdef-0123-456789abcdef";

EncryptedEnvelope fixed_envelope() {
    EncryptedEnvelope e;
    e.envelope_id = *contracts::EnvelopeId::parse(kEnvelopeId);
    e.key_id = *KeyId::parse(kKeyId);
    e.created_at = Timestamp::from_unix(1709622489);
    // A two-byte nonce and a one-byte ciphertext suffice for writing and reading; this envelope is
    // never opened.
    e.nonce = {1, 2};
    e.ciphertext = {255};
    return e;
}

std::string read_error(std::string_view document) {
    auto read = json::read_document<EncryptedEnvelope>(document);
    // Returns "read" on success, so a document expected to fail compares unequal to any error
    // text.
    return read ? std::string("read") : read.error().to_string();
}

TEST(EnvelopeJson, LeavesOutAbsentExpiryAndEmptyContext) {
    EncryptedEnvelope e = fixed_envelope();
    // Members are written in record order, not in the sorted order of the canonical header.
    const std::string head = std::string("{\"format_version\":1,\"envelope_id\":\"") + kEnvelopeId +
                             "\",\"algorithm\":\"xchacha20-poly1305\",\"key_id\":\"" + kKeyId +
                             "\",\"created_at\":\"2024-03-05T07:08:09Z\",";
    EXPECT_EQ(json::write_compact(e), head + "\"nonce\":[1,2],\"ciphertext\":[255]}");

    // Half a second past created, written with a fractional second.
    e.expires_at = Timestamp::from_unix(1709622490, 500'000'000);
    e.associated_data = {"brivanholt/local-store/v1"};
    std::string full = head +
                       "\"expires_at\":\"2024-03-05T07:08:10.5Z\",\"associated_data\":[\"brivanholt/local-store/v1\"],"
                       "\"nonce\":[1,2],\"ciphertext\":[255]}";
    EXPECT_EQ(json::write_compact(e), full);
    auto read = json::read_document<EncryptedEnvelope>(full);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, e);
}

TEST(EnvelopeJson, ReadsDefaultsAndUncheckedValues) {
    // Absent or null expiry, absent context, another version and a short
    // nonce all read; open is where they are judged.
    std::string doc = std::string("{\"ciphertext\":[],\"nonce\":[9],\"created_at\":\"2024-03-05T08:08:09+01:00\",") +
                      "\"key_id\":\"" + kKeyId + "\",\"algorithm\":{\"xchacha20-poly1305\":null},\"envelope_id\":\"" +
                      kEnvelopeId + "\",\"format_version\":2,\"expires_at\":null,\"unknown\":[[{}]]}";
    auto read = json::read_document<EncryptedEnvelope>(doc);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(read->format_version, 2);
    EXPECT_FALSE(read->expires_at.has_value());
    EXPECT_TRUE(read->associated_data.empty());
    // The +01:00 offset reads as the same instant as the UTC creation time.
    EXPECT_EQ(read->created_at, Timestamp::from_unix(1709622489));
    EXPECT_EQ(read->nonce, std::vector<std::uint8_t>{9});
}

TEST(EnvelopeJson, ReadingErrors) {
    // An empty object fails on the first required member.
    EXPECT_EQ(read_error("{}"), "missing field `format_version` at line 1 column 2");
    // An array stands for the record by position; one shorter than the record is refused, with the
    // column at its end.
    const std::string five = std::string("[1,\"") + kEnvelopeId + "\",\"xchacha20-poly1305\",\"" + kKeyId +
                             "\",\"2024-03-05T07:08:09Z\"]";
    EXPECT_EQ(read_error(five), "invalid length 7, expected struct EncryptedEnvelope with 9 elements at line 1 column " +
                                    std::to_string(five.size()));
    const std::string with_null = R"({"associated_data":null})";
    // Absence defaults the list, but an explicit null is refused.
    EXPECT_EQ(read_error(with_null), "invalid type: null, expected a sequence at line 1 column 23");
    // Algorithm names must match exactly, hyphen and case included.
    EXPECT_EQ(read_error(R"({"algorithm":"xchacha20poly1305"})"),
              "unknown variant `xchacha20poly1305`, expected `xchacha20-poly1305` at line 1 column 32");
    EXPECT_EQ(read_error(R"({"algorithm":"XCHACHA20-POLY1305"})"),
              "unknown variant `XCHACHA20-POLY1305`, expected `xchacha20-poly1305` at line 1 column 33");
}

TEST(EnvelopeJson, SealedEnvelopeSurvivesTheStoredForm) {
    EncryptedEnvelope::Key key{};
    // A key with a single non-zero byte.
    key[3] = 7;
    auto sealed = EncryptedEnvelope::seal("state", key, *KeyId::parse(kKeyId), Timestamp::from_unix(1709622489),
                                          std::nullopt, {"brivanholt/local-store/v1"});
    ASSERT_TRUE(sealed.has_value());
    // A round trip through the stored form still opens.
    auto read = json::read_document<EncryptedEnvelope>(json::write_compact(*sealed));
    ASSERT_TRUE(read.has_value());
    auto plain = read->open(key, Timestamp::from_unix(1709622489), {"brivanholt/local-store/v1"});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(std::string(plain->begin(), plain->end()), "state");

    // A key id written in upper case reads as the same value and still opens.
    std::string text = json::write_compact(*sealed);
    auto at = text.find(kKeyId);
    // Replaces the 36-character id text with the same id in upper case.
    text.replace(at, 36, "01234567-89AB-CDEF-0123-456789ABCDEF");
    auto upper = json::read_document<EncryptedEnvelope>(text);
    ASSERT_TRUE(upper.has_value());
    // Opening rebuilds the header from the parsed id, so the associated data matches what was
    // sealed.
    EXPECT_TRUE(upper->open(key, Timestamp::from_unix(1709622489), {"brivanholt/local-store/v1"}).has_value());
}

}  // namespace
}  // namespace selvarind::crypto
