/*
 * Pins the canonical bytes and errors: key order by bytes at every depth, composition of table
 * pairs only, string escaping and the full integer range. It also covers the refusal of floats and
 * of keys that collide after composition. The one-pass writer, the typed overloads and the
 * covered-record writer must each agree with canonicalize followed by compact writing, and signing
 * must be deterministic over those bytes.
 */
#include "selvarind/crypto/canonical.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace selvarind::crypto::canonical {
namespace {

using json::Array;
using json::Object;
using json::Value;

// On failure the test is marked failed and "" is returned, so the caller's comparison fails as
// well instead of reading an error.
std::string bytes_of(const Value& value) {
    auto bytes = to_canonical_bytes(value);
    EXPECT_TRUE(bytes.has_value()) << bytes.error().message();
    return bytes.value_or("");
}

std::string error_of(const Value& value) {
    auto bytes = to_canonical_bytes(value);
    EXPECT_FALSE(bytes.has_value());
    return bytes ? "" : bytes.error().message();
}

TEST(CanonicalBytes, ComposesSortsAndEscapes) {
    Value value(Object{{"b", 1}, {"a", Array{true, nullptr}}, {"e\u0301", "x\ty"}});
    std::string bytes = bytes_of(value);
    EXPECT_EQ(bytes, "{\"a\":[true,null],\"b\":1,\"\xC3\xA9\":\"x\\ty\"}");
    // 35 bytes: "é" counts as its two UTF-8 bytes and the tab as the two characters backslash and
    // t.
    EXPECT_EQ(bytes.size(), 35u);
}

TEST(CanonicalBytes, RevocationView) {
    Value view(Object{
        {"contract_version", 1},
        {"revocation_id", "89abcdef-0123-4567-89ab-cdef01234567"},
        {"subject_type", "identity"},
        {"subject_id", "fedcba98-7654-3210-fedc-ba9876543210"},
        {"reason", "operator revocation"},
        {"created_by", "01234567-89ab-cdef-0123-456789abcdef"},
        {"created_at", "2024-03-05T07:08:09Z"},
        {"expires_at", nullptr},
    });
    // Keys come out alphabetically regardless of the order given, and the null expiry is kept
    // rather than dropped.
    EXPECT_EQ(bytes_of(view),
              "{\"contract_version\":1,\"created_at\":\"2024-03-05T07:08:09Z\","
              "\"created_by\":\"01234567-89ab-cdef-0123-456789abcdef\",\"expires_at\":null,"
              "\"reason\":\"operator revocation\",\"revocation_id\":\"89abcdef-0123-4567-89ab-cdef01234567\","
              "\"subject_id\":\"fedcba98-7654-3210-fedc-ba9876543210\",\"subject_type\":\"identity\"}");
}

TEST(CanonicalBytes, KeysOrderByBytesAtEveryDepth) {
    Value inner(Object{{"y", 2}, {"x", 1}});
    Value value(Object{{"z", 0}, {"\xC3\xA9", 0}, {"aa", 0}, {"a", Array{inner, 3, inner}}, {"B", 0}});
    // In byte order "B" (0x42) comes before "a" (0x61), "a" before its extension "aa", and "é"
    // (0xC3) after "z". Objects inside the array are sorted, while the array keeps its own order.
    EXPECT_EQ(bytes_of(value),
              "{\"B\":0,\"a\":[{\"x\":1,\"y\":2},3,{\"x\":1,\"y\":2}],\"aa\":0,\"z\":0,\"\xC3\xA9\":0}");
}

TEST(CanonicalBytes, ComposedKeysAreReSorted) {
    // "e\u0301" sorts before "f" as stored, but its composed form sorts after.
    Value value(Object{{"e\u0301", 1}, {"f", 2}});
    EXPECT_EQ(bytes_of(value), "{\"f\":2,\"\xC3\xA9\":1}");
}

TEST(CanonicalBytes, ScalarsAndEmptyContainers) {
    Value value(Array{Object{}, Array{}, false, std::numeric_limits<std::uint64_t>::max(),
                      std::numeric_limits<std::int64_t>::min(), -1, 0, ""});
    // Both 64-bit extremes are written in full, with no exponent or rounding.
    EXPECT_EQ(bytes_of(value), "[{},[],false,18446744073709551615,-9223372036854775808,-1,0,\"\"]");
}

TEST(CanonicalBytes, StringsEscapeOnlyQuotesBackslashesAndControls) {
    // The NUL is appended separately because a string built from the literal would stop at it.
    const Value text(std::string("\"\\\b\t\n\f\r\x1f\x01/\x7f\xC3\xA9\xE2\x80\xA8") + std::string(1, '\0'));
    EXPECT_EQ(bytes_of(text), "\"\\\"\\\\\\b\\t\\n\\f\\r\\u001f\\u0001/\x7f\xC3\xA9\xE2\x80\xA8\\u0000\"");
}

TEST(ComposeLatin, ComposesOnlyTablePairs) {
    struct Case {
        std::string in, out;
    };
    // Dotless i (U+0131) and capital Y with U+0308 are not in the table, and only the mark
    // directly after a base is tried.
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"e\u0301", "\u00e9"},
        {"Cafe\u0301 na\u0131ve", "Caf\u00e9 na\u0131ve"},
        {"a\u0301\u0301", "\u00e1\u0301"},        // a composed letter takes no further mark
        {"a\u0323\u0301", "a\u0323\u0301"},       // nothing is reordered
        {"Y\u0308", "Y\u0308"},                   // not in the table
        {"y\u0308", "\u00ff"},
        {"\u0301a", "\u0301a"},                   // a leading mark stays
        {"\u00e9\u0301", "\u00e9\u0301"},         // precomposed input is left alone
        {"C\u030Cs\u030Cz\u030C", "\u010C\u0161\u017E"},
        {"N\u0303o\u0308\u00e9", "\u00D1\u00F6\u00e9"},
        {"x\u0301", "x\u0301"},
        {"e\u20DD", "e\u20DD"},                   // marks outside U+0300..U+036F
    };
    for (const auto& c : cases) EXPECT_EQ(compose_latin(c.in), c.out) << c.in;
}

TEST(Canonicalize, DuplicateKeyAfterCompositionIsRefused) {
    Value value(Object{{"\u00e9", 1}, {"e\u0301", 2}});
    // Precomposed é and e followed by U+0301 compose to the same key.
    EXPECT_EQ(error_of(value), "canonical serialization failed: duplicate object key \"\u00e9\" after Unicode normalisation");

    // With two collisions the smaller key is named.
    Value two(Object{{"\u00f6", 1}, {"o\u0308", 2}, {"\u00e9", 3}, {"e\u0301", 4}});
    // "é" (0xC3 0xA9) sorts below "ö" (0xC3 0xB6), so its collision is found first.
    EXPECT_EQ(error_of(two), "canonical serialization failed: duplicate object key \"\u00e9\" after Unicode normalisation");
}

TEST(Canonicalize, FloatsAreRefusedWithTheirPath) {
    const std::string tail = " cannot be canonicalised; use an integer or a decimal string in signed contracts";
    const std::string head = "canonical serialization failed: floating-point number at ";
    EXPECT_EQ(error_of(Value(1.5)), head + "<root>" + tail);
    EXPECT_EQ(error_of(Value(Object{{"x", Array{1, 2, 0.5}}})), head + "x.2" + tail);
    // 1.0 is refused too: the kind of value decides, not whether the number is integral.
    EXPECT_EQ(error_of(Value(Object{{"items", Array{1.0}}})), head + "items.0" + tail);
    // The path holds the composed key; dots inside keys are not escaped.
    EXPECT_EQ(error_of(Value(Object{{"e\u0301.k", Object{{"a", 2.0}}}})), head + "\u00e9.k.a" + tail);
    // A float anywhere in an object is reported before that object's duplicate key.
    EXPECT_EQ(error_of(Value(Object{{"\u00e9", 1}, {"e\u0301", 2}, {"z", 0.25}})), head + "z" + tail);
}

// to_canonical_bytes writes in one pass; it gives what the two steps give,
// also where composed keys are nested below plain ones and the other way round.
TEST(CanonicalBytes, OnePassAgreesWithCanonicalizeThenWrite) {
    const Value inner(Object{{"e\u0301", "a\u0301"}, {"f", Array{}}, {"b", Object{{"y\u0308", -5}}}});
    const Value value(
        Object{{"list", Array{inner, "x\u0308", -5, nullptr, true}}, {"z", Object{}}, {"A", 18446744073709551615u}});
    // The composed keys nested below plain ones make the writer fall back to canonicalize partway
    // through, and both routes must still give equal bytes.
    EXPECT_EQ(bytes_of(value), json::write_compact(*canonicalize(value)));

    const Value deep(Object{{"a", Array{0, Object{{"e\u0301", Object{{"k", 0.5}}}}}}});
    // The writer walks "a" and index 1, then meets the non-ASCII key and hands that object to
    // canonicalize with path a.1. canonicalize composes the key and finds the float below it.
    EXPECT_EQ(error_of(deep),
              "canonical serialization failed: floating-point number at a.1.\u00e9.k cannot be canonicalised; use an "
              "integer or a decimal string in signed contracts");
}

TEST(CanonicalBytes, WritersAppendTheCanonicalText) {
    std::string out = "x";
    write_canonical_string("\"\\\b\t\n\f\r\x01\x7f\u00e9", out);
    EXPECT_EQ(out, "x\"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\x7f\u00e9\"");
    write_value(*canonicalize(Value(Object{{"b", Array{1, nullptr}}, {"a", "e\u0301"}})), out);
    // Searching for the first '{' skips the string text appended before the value.
    EXPECT_EQ(out.substr(out.find('{')), "{\"a\":\"\u00e9\",\"b\":[1,null]}");
}

TEST(Canonicalize, LeavesTheCallersPathAsItWas) {
    Path path{"outer"};
    auto result = canonicalize(Value(Object{{"k", Array{1, 0.5}}}), path);
    ASSERT_FALSE(result.has_value());
    // The failing path extends the caller's "outer" with k and 1.
    EXPECT_NE(result.error().message().find("outer.k.1"), std::string::npos);
    // Afterwards the caller's vector is back to its single entry.
    EXPECT_EQ(path, Path{"outer"});
}

struct Typed {
    int n;
};
// Found by argument-dependent lookup; the keys given as n then kind come out as kind then n.
Value to_value(const Typed& t) { return Value(Object{{"n", t.n}, {"kind", "typed"}}); }

struct Unrepresentable {};
// The string error is carried into the canonical-serialization message by detail::error_text.
std::expected<Value, std::string> to_value(const Unrepresentable&) { return std::unexpected("key must be a string"); }

TEST(CanonicalBytes, AcceptsAnyTypeWithAJsonValue) {
    auto bytes = to_canonical_bytes(Typed{7});
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, "{\"kind\":\"typed\",\"n\":7}");

    auto failed = to_canonical_bytes(Unrepresentable{});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(),
              "canonical serialization failed: value is not representable as JSON: key must be a string");
}

struct Note {
    std::uint16_t version = 1;
    std::string title;
    std::optional<std::string> note;
};
// json::Absent::null writes an absent optional as null, and the canonical bytes keep it.
constexpr auto json_record(json::type_tag<Note>) {
    return json::record("Note", json::Absent::null, json::required("version", &Note::version),
                        json::required("title", &Note::title), json::optional("note", &Note::note));
}

TEST(CanonicalBytes, EngineRecordsUseTheirJsonValue) {
    auto bytes = to_canonical_bytes(Note{2, "Cafe\u0301", std::nullopt});
    ASSERT_TRUE(bytes.has_value());
    // The version is written as an integer and the title's e followed by U+0301 comes out
    // composed.
    EXPECT_EQ(*bytes, "{\"note\":null,\"title\":\"Caf\u00e9\",\"version\":2}");
}

// A record with a generic value and a text that composes, and a covered view.
struct Signed {
    std::string title;
    Value extra;
    std::vector<Note> notes;
    std::string signature;
};
// The signature field is marked not covered, so the covered view leaves it out.
constexpr auto json_record(json::type_tag<Signed>) {
    return json::record("Signed", json::Absent::null, json::required("title", &Signed::title),
                        json::required("extra", &Signed::extra), json::required("notes", &Signed::notes),
                        json::required("signature", &Signed::signature).not_covered());
}

// Written straight from the record, the covered view has the bytes and the
// errors of its generic value.
TEST(CoveredBytes, AreThoseOfTheCoveredValue) {
    const Signed plain{"Cafe\u0301", Value(Object{{"e\u0301", Array{1, "o\u0308"}}, {"a", nullptr}}),
                       {Note{2, "n\u0303", "x"}, Note{}}, "sig"};
    auto bytes = covered_bytes(plain);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    // The record route must give exactly the bytes of building the covered value and
    // canonicalising it.
    EXPECT_EQ(*bytes, to_canonical_bytes(json::covered_value(plain)).value());
    EXPECT_EQ(bytes->find("sig"), std::string::npos);

    Signed floating = plain;
    floating.extra = Value(Object{{"k", Array{1, 0.5}}});
    // The float sits in a generic value, so the ordered record writer fails. covered_bytes then
    // falls back to the generic route, which names the path through extra.
    EXPECT_EQ(covered_bytes(floating).error().message(),
              "canonical serialization failed: floating-point number at extra.k.1 cannot be canonicalised; use an "
              "integer or a decimal string in signed contracts");
}

TEST(SignCanonical, SignsTheCanonicalBytesDeterministically) {
    auto key = SigningKey::generate();
    auto first = sign_canonical(key, Typed{1});
    auto second = sign_canonical(key, Value(Object{{"kind", "typed"}, {"n", 1}}));
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    // Ed25519 signs deterministically, so equal canonical bytes from a typed value and a plain
    // value give equal signatures.
    EXPECT_EQ(*first, *second);
    // Verifying over the literal text shows the signature covers these exact bytes.
    EXPECT_TRUE(key.verifying_key().verify_bytes("{\"kind\":\"typed\",\"n\":1}", *first).has_value());
    // A float fails canonicalisation, so no signature is made.
    EXPECT_FALSE(sign_canonical(key, Value(0.5)).has_value());
}

}  // namespace
}  // namespace selvarind::crypto::canonical
