/*
 * Tests the JSON contract of the trust records. Full and sparse records round-trip in every writer
 * form, and empty optionals are written as null. The array form needs exact lengths. Bad input
 * gives the expected reader messages, and the revocation's signed bytes leave out only its
 * signature and metadata. Each fixture sets every field to a non-default value so that a lost
 * field shows up.
 */
#include "brivanholt/contracts/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selvarind/crypto/canonical.hpp"
#include "tests/support/round_trip.hpp"

namespace brivanholt::contracts {
namespace {

using selvarind::crypto::hash::HashAlgorithm;
using selvarind::identity::IdentityKind;
using selvarind::identity::TrustSource;
using selvarind::identity::VerificationState;

const std::string kContactId = "01234567-89ab-cdef-0123-456789abcdef";
const std::string kIdentity = "fedcba98-7654-3210-fedc-ba9876543210";
const std::string kAt = "2024-03-05T07:08:09Z";
// A hash text with a blake3 prefix and 64 hex digits, used wherever a fingerprint string is needed
// in a document.
const std::string kHash = "blake3:" + std::string(64, 'a');
// 128 hex digits; the fixtures dereference Signature::from_hex on it, so it must parse.
const std::string kSignature = std::string(126, '0') + "ff";

template <class T>
T parse(const std::string& text) {
    // The optional is dereferenced unchecked; every fixture text passed in is well formed.
    return *T::parse(text);
}

// A Sha256 hash whose digest is filled with one byte value, so different fills give distinct
// fingerprints.
ContentHash hash_of(std::uint8_t fill) {
    ContentHash::Digest digest{};
    digest.fill(fill);
    return ContentHash(HashAlgorithm::Sha256, digest);
}

// Adds half a second to each time, so the round trips carry fractional seconds.
Timestamp at(std::int64_t seconds) { return Timestamp::from_unix(seconds, 500'000'000); }

IdentityReference identity() {
    IdentityReference id;
    id.identity_id = parse<IdentityId>(kIdentity);
    id.identity_kind = IdentityKind::contact;
    id.created_at = at(100);
    id.updated_at = at(200);
    return id;
}

// Sets every optional, uses version 7 and a label holding the bytes 0 and 255, and gives notes an
// empty byte vector. An empty vector is present, not absent, and must survive as such.
ContactRecord full_contact() {
    return {7,          parse<ContactId>(kContactId), identity(), Bytes{0, 1, 255}, ContactTrustState::high_trust,
            hash_of(1), at(300),  at(400), at(500), Bytes{}, at(600), at(700)};
}

CeremonyRecord full_ceremony() {
    return {1,       CeremonyId::generate(), IdentityId{}, parse<IdentityId>(kIdentity), CeremonyMethod::trust_bundle_file,
            CeremonyResult::aborted, at(1), Bytes{9}, hash_of(2)};
}

KeyChangeRecord full_key_change() {
    return {1,     KeyChangeId::generate(), parse<ContactId>(kContactId), hash_of(3), hash_of(4), KeyId::generate(),
            at(2), KeyChangeDecision::rejected, at(3)};
}

RevocationRecord full_revocation() {
    // The subject holds a quote and a newline, and the reason holds a non-ASCII letter, so the
    // writers' escaping is exercised.
    return {1,        RevocationId::generate(), RevocationSubject::federation_peer, "subject \"quoted\"\n", "reason é",
            parse<IdentityId>(kIdentity), at(4), at(5), *Signature::from_hex(kSignature), Bytes{1, 2, 255}};
}

IntroductionProof full_introduction() {
    return {3,           IntroductionId::generate(), IdentityId::generate(), IdentityId::generate(), IdentityId::generate(),
            "vouches",   "work",                     at(6),                  at(7),                  *Signature::from_hex(kSignature)};
}

TrustEdge full_edge() {
    return {1, EdgeId::generate(), IdentityId::generate(), IdentityId::generate(), TrustEdgeType::organisation_member,
            "scope", 255, at(8), at(9), Bytes{4}};
}

// Drops every optional field to none, the way a minimal stored record reads.
template <class T>
T sparse(T record) {
    // These compile-time branches clear each record's optional members. IntroductionProof has
    // none, so it passes through unchanged.
    if constexpr (std::same_as<T, ContactRecord>) {
        record.display_label_encrypted.reset();
        record.verified_signing_fingerprint.reset();
        record.last_verified_at.reset();
        record.key_changed_at.reset();
        record.blocked_at.reset();
        record.notes_encrypted.reset();
    } else if constexpr (std::same_as<T, CeremonyRecord>) {
        record.notes_encrypted.reset();
        record.evidence_hash.reset();
    } else if constexpr (std::same_as<T, KeyChangeRecord>) {
        record.decision.reset();
        record.decided_at.reset();
    } else if constexpr (std::same_as<T, RevocationRecord> || std::same_as<T, TrustEdge>) {
        record.expires_at.reset();
        record.metadata_encrypted.reset();
    }
    return record;
}

// Each writer form reads back to the same record, and the generic value holds
// the same members as the written text, absent values as null.
template <class T>
void check_round_trips(const T& record, std::size_t fields) {
    test_support::expect_round_trips(record);
    const json::Value value = json::to_value(record);
    // Reading the compact text as a generic value must equal to_value, so the typed and generic
    // paths agree.
    EXPECT_EQ(json::read_document<json::Value>(json::write_compact(record)), value);
    // Absent optionals are still members, so a full record and its sparse form have the same
    // count.
    EXPECT_EQ(value.as_object().size(), fields);
}

TEST(ContractRecords, EveryWriterFormReadsBack) {
    // The expected counts equal the number of members in each json_record: 12, 9, 9, 10, 10 and
    // 10.
    check_round_trips(full_contact(), 12);
    check_round_trips(sparse(full_contact()), 12);
    check_round_trips(full_ceremony(), 9);
    check_round_trips(sparse(full_ceremony()), 9);
    check_round_trips(full_key_change(), 9);
    check_round_trips(sparse(full_key_change()), 9);
    check_round_trips(full_revocation(), 10);
    check_round_trips(sparse(full_revocation()), 10);
    check_round_trips(full_introduction(), 10);
    // There is no sparse introduction, since every member is required.
    check_round_trips(full_edge(), 10);
    check_round_trips(sparse(full_edge()), 10);
}

const std::string kIdentityJson = R"({"identity_id":")" + kIdentity +
                                  R"(","identity_kind":"contact","verification_state":"unverified",)"
                                  R"("trust_source":"self_asserted","created_at":")" +
                                  kAt + R"(","updated_at":")" + kAt + R"("})";

// The six required members of a contact, in a shuffled order.
const std::string kMinimalContact = R"({"updated_at":")" + kAt + R"(","trust_state":"trusted","identity":)" +
                                    kIdentityJson + R"(,"contact_id":")" + kContactId +
                                    R"(","created_at":")" + kAt + R"(","contract_version":1})";

TEST(ContractRecords, AbsentOptionalFieldsAreWrittenAsNull) {
    // The input lists only the required members, in shuffled order.
    auto contact = json::read_document<ContactRecord>(kMinimalContact);
    ASSERT_TRUE(contact) << contact.error().to_string();
    EXPECT_EQ(contact->trust_state, ContactTrustState::trusted);
    // The output follows json_record order rather than the input order, and fills each missing
    // optional with null.
    EXPECT_EQ(json::write_compact(*contact),
              R"({"contract_version":1,"contact_id":")" + kContactId + R"(","identity":)" + kIdentityJson +
                  R"(,"display_label_encrypted":null,"trust_state":"trusted","verified_signing_fingerprint":null,)"
                  R"("last_verified_at":null,"key_changed_at":null,"blocked_at":null,"notes_encrypted":null,)"
                  R"("created_at":")" + kAt + R"(","updated_at":")" + kAt + R"("})");
}

TEST(ContractRecords, PrettyFormLaysOutEveryMember) {
    TrustEdge edge = sparse(full_edge());
    edge.metadata_encrypted = Bytes{1, 2};
    const std::string pretty = json::write_pretty(edge);
    EXPECT_NE(pretty.find("\n  \"trust_type\": \"organisation_member\",\n"), std::string::npos) << pretty;
    EXPECT_NE(pretty.find("\n  \"expires_at\": null,\n"), std::string::npos);
    EXPECT_NE(pretty.find("\"metadata_encrypted\": [\n    1,\n    2\n  ]\n}"), std::string::npos);
}

TEST(ContractRecords, UnknownMembersAreSkippedAndDroppedOnWrite) {
    std::string text = kMinimalContact;
    // The text goes in at index 1, just after the opening brace. Both a deeply nested unknown
    // member and a repeated unknown name are skipped, unlike the repeated known member in
    // ReadingErrors, which fails.
    text.insert(1, R"("extra":[[[{"deep":[1,2,{"x":null}]}]]],"extra":true,)");
    auto with_extra = json::read_document<ContactRecord>(text);
    ASSERT_TRUE(with_extra) << with_extra.error().to_string();
    // Dropping the unknown members leaves a record equal to the one read from the plain text.
    EXPECT_EQ(*with_extra, *json::read_document<ContactRecord>(kMinimalContact));
    EXPECT_EQ(json::write_compact(*with_extra).find("extra"), std::string::npos);
}

TEST(ContractRecords, KeyChangeWithoutDecisionIsPending) {
    // key_change_id reuses the contact id text and new_signing_key the identity text; each only
    // has to parse as its own id type.
    const std::string base = R"({"contract_version":1,"key_change_id":")" + kContactId + R"(","contact_id":")" +
                             kContactId + R"(","old_fingerprint":")" + kHash + R"(","new_fingerprint":")" + kHash +
                             R"(","new_signing_key":")" + kIdentity + R"(","detected_at":")" + kAt + R"(")";
    // An omitted decision and an explicit null read the same way, and both are written back with
    // explicit nulls.
    for (const std::string& tail : {std::string("}"), std::string(R"(,"decision":null,"decided_at":null})")}) {
        auto change = json::read_document<KeyChangeRecord>(base + tail);
        ASSERT_TRUE(change) << change.error().to_string();
        EXPECT_TRUE(change->is_pending());
        EXPECT_EQ(json::write_compact(*change), base + R"(,"decision":null,"decided_at":null})");
    }
    // The enum spelling is strict: "accept" fails, and the message lists the two accepted names.
    auto accept = json::read_document<KeyChangeRecord>(base + R"(,"decision":"accept"})");
    ASSERT_FALSE(accept);
    EXPECT_TRUE(accept.error().message.ends_with("expected `accepted` or `rejected`"));
}

// The array form needs one element per field, null for an absent optional.
std::string contact_array(std::size_t elements) {
    // Thirteen elements, the last an extra null. The first 12 follow json_record order, so 11 is
    // too short and 13 too long.
    const std::vector<std::string> all = {
        "1", "\"" + kContactId + "\"", kIdentityJson, "null", "\"unverified\"", "null", "null", "null", "null",
        "null", "\"" + kAt + "\"", "\"" + kAt + "\"", "null"};
    std::string text = "[";
    // The first element gets no leading comma.
    for (std::size_t i = 0; i < elements; ++i) text += (i ? "," : "") + all[i];
    return text + "]";
}

TEST(ContractRecords, ReadingErrors) {
    std::string no_state = kMinimalContact;
    // 24 is the length of the removed text, including its trailing comma.
    no_state.replace(no_state.find(R"("trust_state":"trusted",)"), 24, "");
    std::string no_state_or_created = no_state;
    // rfind finds the top-level created_at, because the nested identity text has its own
    // created_at earlier in the document. 36 covers the name, the quoted time and the comma.
    no_state_or_created.replace(no_state_or_created.rfind(R"("created_at")"), 36, "");
    std::string twice = kMinimalContact;
    twice.insert(1, R"("notes_encrypted":null,"notes_encrypted":null,)");
    std::string version = kMinimalContact;
    // 19 is the length of the quoted key plus its colon, so v points at the version digit itself.
    const std::size_t v = version.find(R"("contract_version":1)") + 19;

    struct Case {
        std::string name;
        std::string document;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing", no_state_or_created, "missing field `trust_state`"},
        {"duplicate", twice, "duplicate field `notes_encrypted`"},
        {"short array", contact_array(11), "invalid length 11, expected struct ContactRecord with 12 elements"},
        {"long array", contact_array(13), "trailing characters"},
        {"wrong kind", "5", "invalid type: integer `5`, expected struct ContactRecord"},
        {"string", "\"x\"", "invalid type: string \"x\", expected struct ContactRecord"},
        {"version too big", std::string(version).replace(v, 1, "65536"),
         "invalid value: integer `65536`, expected u16"},
        {"version negative", std::string(version).replace(v, 1, "-1"), "invalid value: integer `-1`, expected u16"},
        {"version float", std::string(version).replace(v, 1, "1.0"),
         "invalid type: floating point `1.0`, expected u16"},
        {"bad fingerprint", std::string(kMinimalContact).insert(1, R"("verified_signing_fingerprint":"md5:00",)"),
         "unknown or rejected algorithm: md5"},
        {"bad instant", std::string(kMinimalContact).insert(1, R"("blocked_at":"yesterday",)"),
         "validation failed: invalid RFC 3339 timestamp \"yesterday\""},
        {"bad id", std::string(kMinimalContact).insert(1, R"("contact_id":"nope",)"),
         "UUID parsing failed: invalid character: found `n` at 1"},
        {"bad state", std::string(kMinimalContact).insert(1, R"("trust_state":null,)"), "expected value"},
        {"bad label", std::string(kMinimalContact).insert(1, R"("display_label_encrypted":[256],)"),
         "invalid value: integer `256`, expected u8"},
    };
    // With only trust_state removed, the message matches exactly, not just as a prefix.
    EXPECT_TRUE(json::read_document<ContactRecord>(no_state).error().message == "missing field `trust_state`");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = json::read_document<ContactRecord>(c.document);
        ASSERT_FALSE(read);
        // Only the start of the message is compared, so any text the reader adds after it does not
        // matter.
        EXPECT_TRUE(read.error().message.starts_with(c.message)) << read.error().to_string();
    }
    // Nulls in the array form stand in for absent optionals, so exactly 12 elements read;
    // trust_state comes from its element.
    auto twelve = json::read_document<ContactRecord>(contact_array(12));
    ASSERT_TRUE(twelve) << twelve.error().to_string();
    EXPECT_EQ(twelve->trust_state, ContactTrustState::unverified);
    // 65535 is the largest u16 value and still reads.
    EXPECT_EQ(json::read_document<ContactRecord>(std::string(version).replace(v, 1, "65535"))->contract_version,
              65535);
}

std::string revocation_json(const std::string& expires, const std::string& metadata) {
    // Callers pass expires and metadata with their own leading comma, or empty strings to leave
    // those members out.
    return R"({"contract_version":7,"revocation_id":")" + kContactId +
           R"(","subject_type":"organisation","subject_id":"s","reason":"r","created_by":")" + kIdentity +
           R"(","created_at":")" + kAt + "\"" + expires + R"(,"signature":")" + kSignature + "\"" + metadata + "}";
}

TEST(ContractRecords, RevocationOptionalFieldsAndLengths) {
    auto bare = json::read_document<RevocationRecord>(revocation_json("", ""));
    ASSERT_TRUE(bare) << bare.error().to_string();
    EXPECT_EQ(bare->contract_version, 7);
    // Writing puts null into both omitted members in place and leaves everything else as it was
    // read.
    EXPECT_EQ(json::write_compact(*bare), revocation_json(R"(,"expires_at":null)", R"(,"metadata_encrypted":null)"));
    auto metadata = json::read_document<RevocationRecord>(revocation_json("", R"(,"metadata_encrypted":[1,2,255])"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->metadata_encrypted, (Bytes{1, 2, 255}));

    // The revocation id is taken from the written value, so it arrives already quoted.
    std::string nine = json::write_compact(json::to_value(*bare).as_object().at("revocation_id"));
    // Nine elements, with the trailing metadata left out; here expires_at is given as null.
    nine = "[7," + nine + R"(,"identity","s","r",")" + kIdentity + R"(",")" + kAt + R"(",null,")" + kSignature + "\"]";
    auto short_array = json::read_document<RevocationRecord>(nine);
    ASSERT_FALSE(short_array);
    EXPECT_EQ(short_array.error().message, "invalid length 9, expected struct RevocationRecord with 10 elements");
    // Adding a null for the metadata makes ten elements, and the read then succeeds.
    nine.insert(nine.size() - 1, ",null");
    EXPECT_TRUE(json::read_document<RevocationRecord>(nine));
}

TEST(ContractRecords, IntroductionExpiryIsRequiredAndEdgeConfidenceIsAByte) {
    json::Object proof = json::to_value(full_introduction()).as_object();
    proof.erase("expires_at");
    auto missing = json::read_document<IntroductionProof>(json::write_compact(json::Value(proof)));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `expires_at`");
    // An explicit null is also rejected for this required time, unlike the optional times on the
    // other records.
    proof["expires_at"] = nullptr;
    auto null = json::read_document<IntroductionProof>(json::write_compact(json::Value(proof)));
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error().message, "invalid type: null, expected a string");

    json::Object edge = json::to_value(full_edge()).as_object();
    // 0 and 255 are the two ends of the byte range; both must read back unchanged.
    for (int confidence : {0, 255}) {
        edge["confidence"] = confidence;
        auto read = json::read_document<TrustEdge>(json::write_compact(json::Value(edge)));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->confidence, confidence);
    }
    edge["confidence"] = 256;
    auto too_big = json::read_document<TrustEdge>(json::write_compact(json::Value(edge)));
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().message, "invalid value: integer `256`, expected u8");
}

RevocationRecord example_revocation() {
    // Fixed values make the signed bytes comparable to literal text; signature and metadata keep
    // their defaults.
    RevocationRecord record;
    record.contract_version = 1;
    record.revocation_id = parse<RevocationId>("89abcdef-0123-4567-89ab-cdef01234567");
    record.subject_type = RevocationSubject::identity;
    record.subject_id = "fedcba98-7654-3210-fedc-ba9876543210";
    record.reason = "operator revocation";
    record.created_by = parse<IdentityId>("01234567-89ab-cdef-0123-456789abcdef");
    record.created_at = *Timestamp::parse("2024-03-05T07:08:09Z");
    return record;
}

std::string signed_bytes(const RevocationRecord& record) {
    // The canonical bytes of the signable view are what a signer and a verifier would both
    // compute.
    auto bytes = selvarind::crypto::canonical::to_canonical_bytes(RevocationSignable{record});
    EXPECT_TRUE(bytes);
    // On failure the EXPECT above has already failed the test; the empty string keeps the
    // comparisons that follow running.
    return bytes.value_or("");
}

TEST(RevocationSignable, SignedBytesCoverEverythingButSignatureAndMetadata) {
    const RevocationRecord record = example_revocation();
    // The canonical form sorts keys and has no spaces. expires_at appears as null, and there is no
    // signature or metadata key.
    EXPECT_EQ(signed_bytes(record),
              R"({"contract_version":1,"created_at":"2024-03-05T07:08:09Z",)"
              R"("created_by":"01234567-89ab-cdef-0123-456789abcdef","expires_at":null,)"
              R"("reason":"operator revocation","revocation_id":"89abcdef-0123-4567-89ab-cdef01234567",)"
              R"("subject_id":"fedcba98-7654-3210-fedc-ba9876543210","subject_type":"identity"})");

    RevocationRecord outside = record;
    outside.signature = *Signature::from_hex(kSignature);
    outside.metadata_encrypted = Bytes{1};
    // Setting the signature and metadata leaves the signed bytes unchanged.
    EXPECT_EQ(signed_bytes(outside), signed_bytes(record));

    RevocationRecord reason = record;
    reason.reason = "operator revocatioN";
    // A change of case in one letter of the reason changes the bytes, so the text is covered
    // exactly.
    EXPECT_NE(signed_bytes(reason), signed_bytes(record));
    RevocationRecord expiring = record;
    expiring.expires_at = record.created_at;
    // A set expiry replaces the null with the time text.
    EXPECT_NE(signed_bytes(expiring).find(R"("expires_at":"2024-03-05T07:08:09Z")"), std::string::npos);
}

}  // namespace
}  // namespace brivanholt::contracts
