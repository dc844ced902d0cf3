/*
 * Tests derive_safety_number against fixed expected outputs and against an independent hash of a
 * hand-written transcript, so argument order, party sorting and context encoding are checked
 * without relying on the code under test. Small builders make identities and keys that differ only
 * in chosen bytes, such as the last byte, to probe unsigned lexicographic comparison. Further
 * tests check that any single changed input changes the digits, that each derived field has its
 * fixed shape, that the JSON form lists members in sorted key order, and the text of each error
 * message.
 */
#include "brivanholt/safety/safety.hpp"

#include <blake3.h>
#include <gtest/gtest.h>

#include <set>

#include "selvarind/crypto/canonical.hpp"

namespace brivanholt::safety {
namespace {

using selvarind::contracts::IdentityId;
using selvarind::contracts::Uuid;
using Key = std::array<std::uint8_t, 32>;

// Every UUID byte is fill except the last, so id_of(0x44, 0x7f) and id_of(0x44, 0x80) differ only
// in their final byte.
IdentityId id_of(std::uint8_t fill, std::uint8_t last = 0) {
    Uuid uuid;
    uuid.bytes.fill(fill);
    uuid.bytes[15] = last;
    return IdentityId(uuid);
}

Key filled(std::uint8_t value) {
    Key key;
    key.fill(value);
    return key;
}

// Byte i is from + i, wrapping modulo 256 through the cast; counting(0) gives 0, 1, ..., 31.
Key counting(std::uint8_t from) {
    Key key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(from + i);
    return key;
}

// A failed derivation is recorded but not fatal; the default SafetyNumber returned then fails the
// caller's comparisons instead of throwing from value().
SafetyNumber derive(const SafetyParty& a, const SafetyParty& b, std::string_view context) {
    auto number = derive_safety_number(a, b, context);
    EXPECT_TRUE(number.has_value());
    return number.value_or(SafetyNumber{});
}

// The transcript written out by hand, hashed in derive-key mode, so that the
// order of the parties can be checked without trusting the code under test.
std::string party_text(const SafetyParty& p) {
    // Decimal bytes joined by commas with no spaces, as in [0,1,2].
    auto list = [](const Key& key) {
        std::string out;
        for (std::uint8_t b : key) out += (out.empty() ? "" : ",") + std::to_string(b);
        return "[" + out + "]";
    };
    return "[\"" + p.identity_id.to_string() + "\"," + list(p.signing_key) + "," + list(p.exchange_key) + "]";
}

// context_json is spliced in raw, so callers pass it already quoted and escaped; members appear in
// sorted key order with no whitespace. Only 32 bytes are read, and these equal the first 32 of the
// 96-byte output that the code under test uses.
std::string fingerprint_of(const SafetyParty& first, const SafetyParty& second, std::string_view context_json) {
    std::string transcript = "{\"context\":" + std::string(context_json) + ",\"parties\":[" + party_text(first) +
                             "," + party_text(second) + "],\"version\":1}";
    blake3_hasher hasher;
    blake3_hasher_init_derive_key(&hasher, "brivanholt safety-number v1");
    blake3_hasher_update(&hasher, transcript.data(), transcript.size());
    std::array<std::uint8_t, 32> out{};
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return selvarind::crypto::hash::ContentHash(selvarind::crypto::hash::HashAlgorithm::Blake3, out).to_hex();
}

// Pinned vectors. Each transcript was written out in its canonical form and
// hashed with `b3sum --derive-key "brivanholt safety-number v1" --length 96
// --no-names`; the digits are the twelve big-endian 8-byte words of that
// output modulo 100000, and qr_hash is plain `b3sum` of the first 32 bytes.
TEST(SafetyNumber, MatchesPinnedVectors) {
    SafetyParty a{*IdentityId::parse("01234567-89ab-cdef-0123-456789abcdef"), counting(0), counting(32)};
    SafetyParty b{*IdentityId::parse("fedcba98-7654-3210-fedc-ba9876543210"), filled(0x11), filled(0x22)};
    // b is passed first, but a's signing key starts with 0x00 against b's 0x11, so the code must
    // swap them and put a first.
    SafetyNumber number = derive(b, a, "orvenmast/pairing");
    EXPECT_EQ(number.version, 1);
    EXPECT_EQ(number.digits, "981810568209678349243305524460422950818517306604310866371183");
    EXPECT_EQ(number.display, "98181 05682 09678 34924 33055 24460 42295 08185 17306 60431 08663 71183");
    EXPECT_EQ(number.full_fingerprint, "9d823593d9263ec5e6722a0da61a095281dbc61c353cf8ee8ba1fd2b608df18c");
    EXPECT_EQ(number.short_fingerprint, "9d823593d9263ec5");
    EXPECT_EQ(number.qr_hash.to_string(), "blake3:d81bf321a7878b2917a97eb230df372d2abfd41ab5d390e0ccaf032d7f842cfc");

    // Equal signing keys, so the exchange keys decide (0x7f before 0x80); the
    // context holds a decomposed accent and double quotes.
    SafetyParty c{*IdentityId::parse("11111111-1111-4111-8111-111111111111"), filled(0x42), filled(0x80)};
    SafetyParty d{*IdentityId::parse("22222222-2222-4222-8222-222222222222"), filled(0x42), filled(0x7f)};
    // c's exchange key 0x80 sorts after d's 0x7f, so d goes first even though it is the second
    // argument.
    SafetyNumber second = derive(c, d, "Cafe\u0301 \"q\"");
    EXPECT_EQ(second.digits, "267070286208412508723960033151690557477879803900550970983703");
    EXPECT_EQ(second.full_fingerprint, "e37368ccfd7d3ad33bdb242cbba3956e22ee44c315b3e47c7e112c22e7aaf078");
    EXPECT_EQ(second.qr_hash.to_string(), "blake3:b603a81e475e0b6a470275f38156a3bbcc3b132566780bc23465562dbcc101e3");
    // Here the accent is precomposed and the parties are reversed, yet the whole number must
    // match, so the canonical encoder is expected to turn both spellings into the same bytes.
    EXPECT_EQ(derive(d, c, "Caf\u00e9 \"q\""), second);
}

TEST(SafetyNumber, SwappingThePartiesChangesNothing) {
    SafetyParty a{id_of(0x10), counting(5), filled(0)};
    SafetyParty b{id_of(0x20), counting(9), filled(1)};
    // Whole SafetyNumber equality, so every field must agree, not only the digits.
    EXPECT_EQ(derive(a, b, "orvenmast/pairing"), derive(b, a, "orvenmast/pairing"));
}

TEST(SafetyNumber, OrdersPartiesBySigningKeyThenExchangeKeyThenIdentity) {
    Key low = filled(0x33);
    Key high = low;
    low[31] = 0x7f;
    high[31] = 0x80;  // bytes compare unsigned
    struct Case {
        const char* name;
        SafetyParty first, second;
    };
    // In every case first is the party that should sort lower, so the hand-built fingerprint in
    // that order is the expected one for both argument orders; in the first two cases the identity
    // and other key point the opposite way and must be ignored.
    const Case cases[] = {
        // A later key only counts when the earlier ones are equal.
        {"signing key, last byte", {id_of(0xEE), low, filled(0xFF)}, {id_of(0x01), high, filled(0x00)}},
        {"exchange key", {id_of(0xEE), filled(9), low}, {id_of(0x01), filled(9), high}},
        {"identity", {id_of(0x44, 0x7f), filled(9), filled(8)}, {id_of(0x44, 0x80), filled(9), filled(8)}},
        {"identical", {id_of(0x44), filled(9), filled(8)}, {id_of(0x44), filled(9), filled(8)}},
    };
    for (const auto& c : cases) {
        std::string expected = fingerprint_of(c.first, c.second, "\"ctx\"");
        EXPECT_EQ(derive(c.first, c.second, "ctx").full_fingerprint, expected) << c.name;
        EXPECT_EQ(derive(c.second, c.first, "ctx").full_fingerprint, expected) << c.name;
    }
}

TEST(SafetyNumber, ContextIsHashedInItsCanonicalForm) {
    SafetyParty a{id_of(1), filled(1), filled(2)};
    SafetyParty b{id_of(2), filled(3), filled(4)};
    EXPECT_EQ(derive(a, b, "tab\there \x01").full_fingerprint, fingerprint_of(a, b, "\"tab\\there \\u0001\""));
    // An empty context is accepted and hashed as an empty JSON string.
    EXPECT_EQ(derive(a, b, "").full_fingerprint, fingerprint_of(a, b, "\"\""));
}

TEST(SafetyNumber, AnyChangedInputGivesAnotherNumber) {
    SafetyParty a{id_of(1), filled(1), filled(2)};
    SafetyParty b{id_of(2), filled(3), filled(4)};
    const std::string base = derive(a, b, "ctx").digits;
    auto differs = [&](SafetyParty x, SafetyParty y, std::string_view context) {
        return derive(x, y, context).digits != base;
    };
    // Flipping one low bit in a single byte of each field in turn must change the digits.
    SafetyParty changed = a;
    changed.signing_key[17] ^= 1;
    EXPECT_TRUE(differs(changed, b, "ctx"));
    changed = b;
    changed.exchange_key[0] ^= 1;
    EXPECT_TRUE(differs(a, changed, "ctx"));
    changed = a;
    changed.identity_id = id_of(1, 1);
    EXPECT_TRUE(differs(changed, b, "ctx"));
    // Context comparison is case-sensitive: ctx and ctX must give different numbers.
    EXPECT_TRUE(differs(a, b, "ctX"));
}

TEST(SafetyNumber, FieldsAreWellFormed) {
    std::set<char> first_digits;
    // Forty distinct signing keys give forty different numbers to check the shape against.
    for (int i = 0; i < 40; ++i) {
        SafetyParty a{id_of(1), counting(static_cast<std::uint8_t>(i)), filled(2)};
        SafetyParty b{id_of(2), filled(3), filled(4)};
        SafetyNumber n = derive(a, b, "ctx");
        ASSERT_EQ(n.digits.size(), 60u);
        // 60 digits plus 11 separating spaces.
        ASSERT_EQ(n.display.size(), 71u);
        ASSERT_EQ(n.digits.find_first_not_of("0123456789"), std::string::npos);
        for (std::size_t g = 0; g < 12; ++g) {
            // Display group g starts at 6g because each earlier group adds five digits and one
            // space.
            EXPECT_EQ(n.display.substr(6 * g, 5), n.digits.substr(5 * g, 5));
            if (g < 11) {
                EXPECT_EQ(n.display[6 * g + 5], ' ');
            }
            // The leading digits of all 480 groups are gathered so that the check after the loop
            // can find a zero-padded group.
            first_digits.insert(n.digits[5 * g]);
        }
        EXPECT_EQ(n.full_fingerprint.substr(0, 16), n.short_fingerprint);
        auto raw = selvarind::crypto::hash::ContentHash::parse("blake3:" + n.full_fingerprint);
        ASSERT_TRUE(raw.has_value());
        // Parsing the hex back into a digest checks that qr_hash is the BLAKE3 hash of the same 32
        // bytes the fingerprint shows.
        EXPECT_EQ(n.qr_hash, selvarind::crypto::hash::blake3_hash(raw->digest()));
    }
    // Groups below 10000 keep their leading zero.
    EXPECT_TRUE(first_digits.count('0'));
}

TEST(SafetyNumber, JsonValueHasSixMembersInKeyOrder) {
    SafetyParty a{id_of(1), filled(1), filled(2)};
    // A party paired with itself is accepted.
    SafetyNumber n = derive(a, a, "ctx");
    const std::string out = selvarind::json::write_compact(selvarind::json::to_value(n));
    // Members come out in sorted key order, so version appears last although json_record declares
    // it first.
    EXPECT_EQ(out, "{\"digits\":\"" + n.digits + "\",\"display\":\"" + n.display + "\",\"full_fingerprint\":\"" +
                       n.full_fingerprint + "\",\"qr_hash\":\"" + n.qr_hash.to_string() +
                       "\",\"short_fingerprint\":\"" + n.short_fingerprint + "\",\"version\":1}");
}

TEST(SafetyError, Messages) {
    EXPECT_EQ(SafetyError::unsupported_qr_version(3, 1).message(), "qr payload version 3 is not supported (expected 1)");
    EXPECT_EQ(SafetyError::qr_expired("2024-03-05T07:08:09Z").message(), "qr payload expired at 2024-03-05T07:08:09Z");
    EXPECT_EQ(SafetyError::qr_signature_invalid().message(), "qr payload signature is invalid \u2014 treat as tampered");
    // The canonical factory prefixes whatever text it is given, so the cause's own prefix appears
    // a second time in the message.
    EXPECT_EQ(SafetyError::canonical("canonical serialization failed: x").message(),
              "canonical encoding failed: canonical serialization failed: x");
}

}  // namespace
}  // namespace brivanholt::safety
