/*
 * Tests SignedEnvelope with a small Note payload. A fixture signs envelopes with a fixed seed, key
 * id, creation time and context list, and verify_error reduces each verify call to "ok" or the
 * error message. The tests pin the exact canonical bytes that are signed, the compact file form,
 * and the order in which verify reports failures. They also show that every signed member affects
 * the signature, and how the reader handles object and array forms, reordered or unknown keys and
 * malformed input.
 */
#include "selvarind/crypto/signed_envelope.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace selvarind::crypto {
namespace {

using contracts::IdentityId;
using contracts::KeyId;
using contracts::Timestamp;

// A small payload that, like the identity records, leaves absent members out.
struct Note {
    std::uint16_t number = 0;
    std::string text;
    // Declared defaulted in the record below, so an empty author is left out of the written
    // payload, as the expected payload texts show.
    std::optional<IdentityId> author;
    bool operator==(const Note&) const = default;
};

constexpr auto json_record(json::type_tag<Note>) {
    return json::record("Note", json::Absent::omitted, json::required("number", &Note::number),
                        json::required("text", &Note::text), json::defaulted("author", &Note::author));
}

using Envelope = SignedEnvelope<Note>;

// Builds a repeatable key from a seed whose 32 bytes all equal fill; key_from(3) is the fixture
// signer and key_from(4) serves as the wrong one.
SigningKey key_from(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    return SigningKey::from_bytes(seed);
}

class SignedEnvelopeTest : public testing::Test {
protected:
    SigningKey key = key_from(3);
    KeyId key_id = *KeyId::parse("01234567-89ab-cdef-0123-456789abcdef");
    Timestamp created = Timestamp::from_unix(1709622489);  // 2024-03-05T07:08:09Z
    // Signed into every fixture envelope and also the list verify_error expects, so any changed
    // associated_data fails the context check.
    std::vector<std::string> context{"brivanholt/trust-bundle/v1"};

    Envelope sign(std::optional<Timestamp> expires = std::nullopt) { return sign_with(expires, context); }
    Envelope sign_with(std::optional<Timestamp> expires, std::vector<std::string> associated) {
        // Every envelope carries the same Note (number 7, text with a precomposed é, no author)
        // and no previous hash; only the expiry and context vary.
        auto envelope = Envelope::sign(Note{7, "caf\u00e9", std::nullopt}, key_id, key, created, expires,
                                       std::move(associated), std::nullopt);
        EXPECT_TRUE(envelope.has_value());
        // value_or keeps a failed sign from throwing; the EXPECT above has already reported the
        // failure.
        return envelope.value_or(Envelope{});
    }

    std::string verify_error(const Envelope& envelope, Timestamp now, const SigningKey& with) const {
        // Always checks against the fixture context; with is the signing key whose public half is
        // used, so a test can pass a wrong key.
        auto verified = envelope.verify(with.verifying_key(), now, context);
        return verified ? "ok" : verified.error().message();
    }
    // Checks at the creation time with the fixture key, where only a changed signed value can make
    // verification fail.
    std::string verify_error(const Envelope& envelope) const { return verify_error(envelope, created, key); }
};

TEST_F(SignedEnvelopeTest, SignsTheViewOfEveryMemberButTheSignature) {
    const Envelope envelope = sign();
    EXPECT_EQ(envelope.format_version, 1);
    EXPECT_EQ(envelope.key_id, key_id);
    EXPECT_EQ(envelope.created_at, created);
    EXPECT_EQ(envelope.associated_data, context);
    // Each sign call draws a new random envelope id.
    EXPECT_NE(envelope.envelope_id, sign().envelope_id);

    // Absent members are null or [], the payload is its own JSON value.
    const std::string view = canonical::to_canonical_bytes(EnvelopeSignable<Note>{envelope}).value();
    // With no expiry and no context, the view still writes expires_at and previous_hash as null
    // and associated_data as []. Keys appear in sorted order, and the payload appears without its
    // absent author.
    const Envelope bare = sign_with(std::nullopt, {});
    EXPECT_EQ(canonical::to_canonical_bytes(EnvelopeSignable<Note>{bare}).value(),
              "{\"associated_data\":[],\"created_at\":\"2024-03-05T07:08:09Z\",\"envelope_id\":\"" +
                  bare.envelope_id.to_string() +
                  "\",\"expires_at\":null,\"format_version\":1,\"key_id\":\"01234567-89ab-cdef-0123-456789abcdef\","
                  "\"payload\":{\"number\":7,\"text\":\"caf\u00e9\"},\"previous_hash\":null}");
    // The signature checks out against the canonical view bytes directly, not only through verify.
    EXPECT_TRUE(key.verifying_key().verify_bytes(view, envelope.signature).has_value());
    EXPECT_EQ(verify_error(envelope), "ok");
}

TEST_F(SignedEnvelopeTest, FileFormLeavesOutWhatIsUnset) {
    Envelope envelope = sign();
    const std::string sig = envelope.signature.to_hex();
    const std::string head = "{\"format_version\":1,\"envelope_id\":\"" + envelope.envelope_id.to_string() +
                             "\",\"key_id\":\"01234567-89ab-cdef-0123-456789abcdef\","
                             "\"created_at\":\"2024-03-05T07:08:09Z\",";
    const std::string payload = "\"payload\":{\"number\":7,\"text\":\"caf\u00e9\"},";
    // The file form keeps declaration order rather than sorting, and drops the unset expiry and
    // previous hash.
    EXPECT_EQ(json::write_compact(envelope),
              head + "\"associated_data\":[\"brivanholt/trust-bundle/v1\"]," + payload + "\"signature\":\"" + sig +
                  "\"}");
    // Clearing the context and setting expiry and previous hash swaps which members appear. The
    // signature text stays the same because writing never signs again.
    envelope.associated_data.clear();
    envelope.expires_at = created;
    envelope.previous_hash = hash::blake3_hash("x");
    EXPECT_EQ(json::write_compact(envelope), head + "\"expires_at\":\"2024-03-05T07:08:09Z\"," + payload +
                                                 "\"previous_hash\":\"" + envelope.previous_hash->to_string() +
                                                 "\",\"signature\":\"" + sig + "\"}");
}

// Each check in its place: version before context before the signature
// before the expiry.
TEST_F(SignedEnvelopeTest, VerifiesInOrder) {
    // Expires at its own creation time: created is the last moment it verifies, and one second
    // later it has expired.
    const Envelope fresh = sign(created);
    const Timestamp later = created.saturating_add_seconds(1);
    EXPECT_EQ(verify_error(fresh, created, key), "ok");
    EXPECT_EQ(verify_error(fresh, later, key), "envelope expired at 2024-03-05T07:08:09Z");
    // With no expiry an envelope still verifies at Timestamp::max().
    EXPECT_EQ(verify_error(sign(), Timestamp::max(), key), "ok");
    // With the wrong key the signature failure is reported rather than the expiry, since the
    // signature is checked first.
    EXPECT_EQ(verify_error(fresh, later, key_from(4)), "signature verification failed");

    auto altered = fresh;
    altered.payload.text = "cafe";
    EXPECT_EQ(verify_error(altered, later, key), "signature verification failed");
    // On an envelope that already fails its signature, version 2 is reported instead, so the
    // version check comes earlier.
    altered.format_version = 2;
    EXPECT_EQ(verify_error(altered, later, key), "unsupported contract version: 2 (supported 1..=1)");

    const std::string context_error = "validation failed: envelope associated data does not match the expected context";
    // Four lists that differ from the expected one: empty, its element repeated, an element added,
    // and a change of case. Each is refused, and version 0 on the same envelope is reported ahead
    // of the context check.
    for (const auto& other : std::vector<std::vector<std::string>>{
             {}, {context[0], context[0]}, {context[0], "more"}, {"BRIVANHOLT/trust-bundle/v1"}}) {
        auto changed = fresh;
        changed.associated_data = other;
        EXPECT_EQ(verify_error(changed, later, key), context_error);
        auto version = changed;
        version.format_version = 0;
        EXPECT_EQ(verify_error(version, later, key), "unsupported contract version: 0 (supported 1..=1)");
    }
}

// Every signed value counts, the members the file may leave out included.
TEST_F(SignedEnvelopeTest, AnyChangeOfASignedValueBreaksTheSignature) {
    const Envelope envelope = sign();
    // Six copies of one envelope, each with one signed member changed. The expiry and previous
    // hash, which the file form may omit, both count. So does a default-constructed author, which
    // makes the payload's optional present.
    std::vector<Envelope> changed(6, envelope);
    changed[0].key_id = KeyId::generate();
    changed[1].created_at = created.saturating_add_seconds(1);
    changed[2].expires_at = Timestamp::max();
    changed[3].previous_hash = hash::blake3_hash("earlier");
    changed[4].payload.author = IdentityId{};
    changed[5].envelope_id = contracts::EnvelopeId::generate();
    for (const Envelope& e : changed) EXPECT_EQ(verify_error(e), "signature verification failed");
}

// The reader takes any text form of the same values, and the signature holds.
TEST_F(SignedEnvelopeTest, ReadsAnyTextFormOfTheSameValues) {
    // Expires one hour after creation. Below it is written with a +02:00 offset and zero
    // milliseconds, and the signature only holds if the reader turns that into the same instant.
    const Envelope envelope = sign(created.saturating_add_seconds(3600));
    std::string id = envelope.envelope_id.to_string();
    // The uppercased id must read back as the same id.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Keys are out of order, and unknown members sit at the top level and inside the payload. The
    // text mixes whitespace, braces the key id and writes previous_hash as an explicit null.
    const std::string text = "{ \"signature\": \"" + envelope.signature.to_hex() +
                             "\", \"extra\": {\"deep\": [1, {\"x\": null}]},\n"
                             "\t\"payload\": {\"text\": \"cafe\u0301\", \"unknown\": [], \"number\": 7},\r\n"
                             "\"expires_at\": \"2024-03-05T10:08:09.000+02:00\", \"created_at\": "
                             "\"2024-03-05T07:08:09Z\", \"key_id\": \"{01234567-89ab-cdef-0123-456789abcdef}\","
                             " \"envelope_id\": \"" + id + "\", \"format_version\": 1,"
                             "\"associated_data\": [\"brivanholt/trust-bundle/v1\"], \"previous_hash\": null}\n ";
    auto read = json::read_document<Envelope>(text);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->payload.text, "cafe\u0301");  // kept as given; only the signed bytes compose it
    EXPECT_EQ(verify_error(*read), "ok");
}

TEST_F(SignedEnvelopeTest, ArrayFormNamesTheMissingRequiredField) {
    const Envelope envelope = sign();
    const std::string head = "[1,\"" + envelope.envelope_id.to_string() + "\",\"" + key_id.to_string() +
                             "\",\"2024-03-05T07:08:09Z\"";
    const std::string payload = "{\"number\":7,\"text\":\"caf\u00e9\"}";
    const std::string sig = "\"" + envelope.signature.to_hex() + "\"";
    const auto error = [](const std::string& text) {
        auto read = json::read_document<Envelope>(text);
        // Returns the bare message without a position, unlike to_string.
        return read ? std::string("ok") : read.error().message;
    };
    // The reported length is the zero-based index of the first missing required element: 1 for
    // envelope_id, 6 for payload, 8 for signature.
    const auto missing = [](int index) {
        return "invalid length " + std::to_string(index) + ", expected struct SignedEnvelope with 9 elements";
    };
    EXPECT_EQ(error("[1]"), missing(1));
    // The optional elements before the payload and the signature are not counted.
    EXPECT_EQ(error(head + "]"), missing(6));
    EXPECT_EQ(error(head + ",null]"), missing(6));
    EXPECT_EQ(error(head + ",null,[]," + payload + "]"), missing(8));
    EXPECT_EQ(error(head + ",null,[\"brivanholt/trust-bundle/v1\"]," + payload + ",null]"), missing(8));
    // One element beyond the nine is reported as trailing characters rather than a length error.
    EXPECT_EQ(error(head + ",null,[]," + payload + ",null," + sig + ",1]"), "trailing characters");

    // A full nine-element array reads back equal to the signed envelope, signature included, and
    // still verifies.
    auto full = json::read_document<Envelope>(head + ",null,[\"brivanholt/trust-bundle/v1\"]," + payload + ",null," +
                                              sig + "]");
    ASSERT_TRUE(full) << full.error().to_string();
    EXPECT_EQ(*full, envelope);
    EXPECT_EQ(verify_error(*full), "ok");
}

TEST_F(SignedEnvelopeTest, ObjectFormRules) {
    const std::string sig = sign().signature.to_hex();
    const auto error = [](const std::string& text) {
        auto read = json::read_document<Envelope>(text);
        return read ? std::string("ok") : read.error().to_string();
    };
    // An empty object reports format_version, the first required member.
    EXPECT_EQ(error("{}"), "missing field `format_version` at line 1 column 2");
    EXPECT_EQ(error("{\"format_version\":1,\"envelope_id\":null}"),
              "invalid type: null, expected a formatted UUID string at line 1 column 38");
    // A defaulted member may be missing but not null: null associated_data is a type error.
    EXPECT_EQ(error("{\"associated_data\":null}"), "invalid type: null, expected a sequence at line 1 column 23");
    // A repeated key is refused even though its first value was valid.
    EXPECT_EQ(error("{\"signature\":\"" + sig + "\",\"signature\":1}"),
              "duplicate field `signature` at line 1 column 155");
    EXPECT_EQ(error("\"x\""), "invalid type: string \"x\", expected struct SignedEnvelope at line 1 column 3");
}

}  // namespace
}  // namespace selvarind::crypto
