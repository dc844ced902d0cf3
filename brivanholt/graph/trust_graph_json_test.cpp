/*
 * Checks the JSON form of TrustGraph against hand-built documents. kEmpty is the base text, and
 * contact_json with graph_with_contacts splice contact records into it. The tests cover every
 * member being written, populated graphs surviving the shared round-trip helper, key order and key
 * spelling, duplicate keys, unknown members, and the error text for malformed object and array
 * documents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brivanholt/graph/trust_graph.hpp"
#include "tests/support/round_trip.hpp"

namespace brivanholt::graph {
namespace {

namespace json = selvarind::json;
using namespace brivanholt::contracts;

// Member order follows json_record. Other tests edit this exact text by search and replace, so its
// spelling matters.
const std::string kEmpty =
    R"({"contacts":{},"devices":{},"device_owner":{},"ceremonies":[],"key_changes":{},"revocations":{},)"
    R"("introductions":{},"edges":[]})";

// A stored contact whose map key may differ from the id inside it.
std::string contact_json(const std::string& contact_id, const std::string& state) {
    // Only contact_id and trust_state vary; the identity and timestamps are fixed, so two records
    // differ only in those two fields.
    return R"({"contract_version":1,"contact_id":")" + contact_id +
           R"(","identity":{"identity_id":"fedcba98-7654-3210-fedc-ba9876543210","identity_kind":"contact",)"
           R"("verification_state":"unverified","trust_source":"self_asserted",)"
           R"("created_at":"2024-03-05T07:08:09Z","updated_at":"2024-03-05T07:08:09Z"},)"
           R"("display_label_encrypted":null,"trust_state":")" + state +
           R"(","verified_signing_fingerprint":null,"last_verified_at":null,"key_changed_at":null,)"
           R"("blocked_at":null,"notes_encrypted":null,"created_at":"2024-03-05T07:08:09Z",)"
           R"("updated_at":"2024-03-05T07:08:09Z"})";
}

std::string graph_with_contacts(const std::string& members) {
    std::string text = kEmpty;
    // 13 is the length of the "contacts":{} text: 10 for the quoted name, 1 for the colon and 2
    // for the braces. The members go between the reopened brace and the appended closing one.
    text.replace(text.find(R"("contacts":{})"), 13, R"("contacts":{)" + members + "}");
    return text;
}

TEST(TrustGraphJson, EmptyGraphWritesEveryMember) {
    // Both directions are checked: writing a default graph gives kEmpty, and reading kEmpty gives
    // a default graph.
    EXPECT_EQ(json::write_compact(TrustGraph{}), kEmpty);
    EXPECT_EQ(json::read_document<TrustGraph>(kEmpty), TrustGraph{});
}

TEST(TrustGraphJson, PopulatedGraphReadsBackFromEveryForm) {
    TrustGraph graph;
    IdentityReference identity;
    identity.identity_id = IdentityId::generate();
    // Three contacts share one identity; each matching qr_scan ceremony makes its contact trusted
    // and appends one ceremony record.
    for (int i = 0; i < 3; ++i) {
        ContactId id = graph.add_contact(identity, Bytes{1, 2}, Timestamp::from_unix(i));
        ContentHash evidence(selvarind::crypto::hash::HashAlgorithm::Blake3, {});
        ASSERT_TRUE(graph.record_ceremony(id, CeremonyMethod::qr_scan, CeremonyResult::match, evidence,
                                          Timestamp::from_unix(10 + i)));
    }
    KeyChangeRecord change;
    change.key_change_id = KeyChangeId::generate();
    graph.key_changes[change.key_change_id] = change;
    RevocationRecord revocation;
    revocation.revocation_id = RevocationId::generate();
    graph.revocations[revocation.revocation_id] = revocation;
    IntroductionProof proof;
    proof.introduction_id = IntroductionId::generate();
    graph.introductions[proof.introduction_id] = proof;
    // A default edge and one with a set confidence both go in, so list order and non-default
    // values are covered.
    graph.edges.push_back(TrustEdge{});
    TrustEdge edge;
    edge.confidence = 9;
    graph.edges.push_back(edge);
    auto device = DeviceId::generate();
    graph.devices[device] = {};
    graph.device_owner[device] = identity.identity_id;

    test_support::expect_round_trips(graph);
}

TEST(TrustGraphJson, MapKeysAreWalkedAndWrittenInByteOrder) {
    const std::string low = "00000000-0000-0000-0000-00000000000a";
    const std::string high = "00000000-0000-0000-0000-00000000000b";
    const std::string upper_high = "00000000-0000-0000-0000-00000000000B";
    // The higher key is written with an upper-case hex digit and its record comes first in the
    // text, while the inner contact_id uses lower case.
    auto graph = json::read_document<TrustGraph>(graph_with_contacts(
        "\"" + upper_high + "\":" + contact_json(high, "trusted") + ",\"" + low + "\":" + contact_json(low, "blocked")));
    ASSERT_TRUE(graph) << graph.error().to_string();
    ASSERT_EQ(graph->contacts.size(), 2u);
    // After reading, the lower key comes first, and the upper-case key is found through the
    // lower-case parse, so both spellings name one id.
    EXPECT_EQ(graph->contacts.begin()->first.to_string(), low);
    ASSERT_NE(graph->contact(*ContactId::parse(high)), nullptr);
    const std::string written = json::write_compact(*graph);
    EXPECT_LT(written.find(low), written.find(high));
    // Written keys use only the standard lower-case text.
    EXPECT_EQ(written.find(upper_high), std::string::npos);
}

TEST(TrustGraphJson, RepeatedMapKeyKeepsTheLastRecord) {
    const std::string key = "00000000-0000-0000-0000-00000000000a";
    auto graph = json::read_document<TrustGraph>(graph_with_contacts(
        "\"" + key + "\":" + contact_json(key, "trusted") + ",\"" + key + "\":" + contact_json(key, "revoked")));
    ASSERT_TRUE(graph) << graph.error().to_string();
    ASSERT_EQ(graph->contacts.size(), 1u);
    EXPECT_EQ(graph->contacts.begin()->second.trust_state, ContactTrustState::revoked);
}

TEST(TrustGraphJson, UnknownMembersAreDropped) {
    std::string text = kEmpty;
    // The member is inserted just after the opening brace; writing back yields kEmpty, so the
    // unknown member is not kept.
    text.insert(1, R"("future":{"x":[1,2]},)");
    auto graph = json::read_document<TrustGraph>(text);
    ASSERT_TRUE(graph) << graph.error().to_string();
    EXPECT_EQ(json::write_compact(*graph), kEmpty);
}

TEST(TrustGraphJson, ReadingErrors) {
    std::string no_owner = kEmpty;
    // 18 is the length of the "device_owner":{}, text: 14 for the quoted name, 1 for the colon, 2
    // for the braces and 1 for the trailing comma.
    no_owner.replace(no_owner.find(R"("device_owner":{},)"), 18, "");
    struct Case {
        std::string name;
        std::string document;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing member", no_owner, "missing field `device_owner` at line 1 column 108"},
        {"repeated member", R"({"edges":[],"edges":[]})", "duplicate field `edges` at line 1 column 19"},
        {"key not an id", graph_with_contacts(R"("nope":{})"), "UUID parsing failed: invalid character: found `n` at 1 at line 1 column 19"},
        {"short array", "[{},{},{},[],{},{},{}]", "invalid length 7, expected struct TrustGraph with 8 elements"},
        {"long array", "[{},{},{},[],{},{},{},[],[]]", "trailing characters"},
        {"wrong kind", "null", "invalid type: null, expected struct TrustGraph"},
        {"map as list", R"({"contacts":[]})", "invalid type: sequence, expected a map"},
        {"bad record", graph_with_contacts(R"("00000000-0000-0000-0000-00000000000a":1)"),
         "invalid type: integer `1`, expected struct ContactRecord"},
        {"bad ceremony", R"({"ceremonies":[[]]})", "invalid length 0, expected struct CeremonyRecord with 9 elements"},
        {"bad edge", R"({"edges":["x"]})", "invalid type: string \"x\", expected struct TrustEdge"},
    };
    // Only a prefix of each message is compared, so any text after it may vary.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = json::read_document<TrustGraph>(c.document);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().to_string().starts_with(c.error)) << read.error().to_string();
    }
    // The array form takes exactly eight values in json_record order, with ceremonies fourth and
    // edges eighth as arrays; seven values fail, and nine leave trailing characters.
    EXPECT_TRUE(json::read_document<TrustGraph>("[{},{},{},[],{},{},{},[]]"));
}

}  // namespace
}  // namespace brivanholt::graph
