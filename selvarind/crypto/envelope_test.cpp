#include "selvarind/crypto/envelope.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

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
    Timestamp now = created.saturating_add_seconds(60);
    std::vector<std::string> context{"brivanholt/local-store/v1"};

    void SetUp() override {
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }

    EncryptedEnvelope seal(std::string_view plaintext, std::optional<Timestamp> expires = std::nullopt) {
        auto envelope = EncryptedEnvelope::seal(plaintext, key, key_id, created, expires, context);
        EXPECT_TRUE(envelope.has_value());
        return envelope.value_or(EncryptedEnvelope{});
    }

    std::string open_text(const EncryptedEnvelope& envelope) {
        auto plain = envelope.open(key, now, context);
        EXPECT_TRUE(plain.has_value()) << plain.error().message();
        return plain ? std::string(plain->begin(), plain->end()) : std::string();
    }

    std::string open_error(const EncryptedEnvelope& envelope, const EncryptedEnvelope::Key& with,
                           const std::vector<std::string>& expected) {
        auto plain = envelope.open(with, now, expected);
        EXPECT_FALSE(plain.has_value());
        return plain ? std::string() : plain.error().message();
    }
    std::string open_error(const EncryptedEnvelope& envelope) { return open_error(envelope, key, context); }
};

TEST_F(EnvelopeTest, SealsFreshlyAndOpens) {
    auto a = seal("{\"state\":1}");
    auto b = seal("{\"state\":1}");
    EXPECT_NE(a.envelope_id, b.envelope_id);
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertext, b.ciphertext);
    EXPECT_EQ(a.nonce.size(), 24u);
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

TEST_F(EnvelopeTest, AssociatedDataIsTheCanonicalHeader) {
    // Decrypt with libsodium directly, the associated data typed out by hand.
    auto envelope = seal("secret");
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
    ASSERT_TRUE(bytes.as_object().at("associated_data").as_array().empty());
    EXPECT_TRUE(bytes.as_object().at("expires_at").is_null());
}

TEST_F(EnvelopeTest, ChangedHeaderFieldsFailAsDecryption) {
    const auto original = seal("payload", now.saturating_add_seconds(3600));
    auto changed = [&](auto change) {
        EncryptedEnvelope e = original;
        change(e);
        return open_error(e);
    };
    const std::string failed = "decryption failed";
    EXPECT_EQ(changed([](auto& e) { e.key_id = KeyId::generate(); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.envelope_id = contracts::EnvelopeId::generate(); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.created_at = e.created_at.saturating_add_seconds(1); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.expires_at = e.expires_at->saturating_add_seconds(1); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.expires_at.reset(); }), failed);
    EXPECT_EQ(changed([](auto& e) { e.nonce[0] ^= 1; }), failed);
    EXPECT_EQ(changed([](auto& e) { e.ciphertext.back() ^= 1; }), failed);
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
    auto envelope = seal("payload", created);
    auto wrong_key = key;
    wrong_key[5] ^= 0xFF;
    const std::string mismatch = "validation failed: envelope associated data does not match the expected context";

    // Context before expiry and before the key.
    EXPECT_EQ(open_error(envelope, wrong_key, {"brivanholt/local-store/v1", "extra"}), mismatch);
    EXPECT_EQ(open_error(envelope, wrong_key, {"brivanholt/local-store/v1 "}), mismatch);
    EXPECT_EQ(open_error(envelope, wrong_key, {}), mismatch);

    // Expiry before the key and before the nonce test.
    EXPECT_EQ(open_error(envelope, wrong_key, context), "envelope expired at 2024-03-05T07:08:09Z");
    auto short_nonce = envelope;
    short_nonce.nonce.resize(23);
    EXPECT_EQ(open_error(short_nonce), "envelope expired at 2024-03-05T07:08:09Z");

    // Version before everything.
    auto v2 = envelope;
    v2.format_version = 2;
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
    auto later = envelope.open(key, now.saturating_add_seconds(1), context);
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().kind(), CoreError::Kind::Expired);
}

}  // namespace
}  // namespace selvarind::crypto
