/*
 * Tests bundle export and open, the BundleError messages and the payload's JSON reader. Fixed-seed
 * keys and a graph holding something in every list let the tests compare payload positions with
 * the graph's own orders. They also check that the export leaves the graph unchanged. A table of
 * altered envelopes pins down which refusal open reports, and in which order it checks signature,
 * expiry and version.
 */
#include "brivanholt/bundle/bundle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "selvarind/crypto/canonical.hpp"

namespace brivanholt::bundle {
namespace {

using namespace brivanholt::contracts;
using selvarind::crypto::SigningKey;

// Used as created_at and often as expires_at too, so checking at kNow tests the expiry boundary
// itself.
const Timestamp kNow = Timestamp::from_unix(1'709'622'489);  // 2024-03-05T07:08:09Z

// The same fill byte always gives the same key, so key_of(1) in each test is one signer and
// key_of(2) is a different one.
SigningKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    return SigningKey::from_bytes(seed);
}

// n sets the first byte of the encrypted name and the creation time 1 700 000 000 + n, but the
// identity id is random. Contact order in a graph therefore does not follow n.
IdentityReference identity(std::uint8_t n) {
    IdentityReference reference;
    reference.identity_id = IdentityId::generate();
    reference.identity_kind = selvarind::identity::IdentityKind::contact;
    reference.display_name_encrypted = std::vector<std::uint8_t>{n, 0, 255};
    reference.created_at = Timestamp::from_unix(1'700'000'000 + n);
    reference.updated_at = reference.created_at;
    return reference;
}

// Keys in iteration order, for comparing with payload positions that follow the same order.
template <class Map>
std::vector<typename Map::key_type> keys_of(const Map& map) {
    std::vector<typename Map::key_type> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

// A graph with something in every list that a bundle carries, and in those
// it leaves behind.
graph::TrustGraph full_graph(const SigningKey& owner) {
    graph::TrustGraph graph;
    for (std::uint8_t n = 0; n < 5; ++n) graph.add_contact(identity(n), std::vector<std::uint8_t>{9}, kNow);
    const ContactId first = graph.contacts.begin()->first;
    const ContactId last = graph.contacts.rbegin()->first;
    // The last contact is recorded first, so stored ceremony order differs from contact order and
    // the test can tell the two apart.
    for (const ContactId& id : {last, first}) {
        auto ceremony = graph.record_ceremony(id, CeremonyMethod::qr_scan, CeremonyResult::match,
                                              selvarind::crypto::hash::blake3_hash("key"), kNow);
        EXPECT_TRUE(ceremony);
    }
    for (int i = 0; i < 3; ++i) {
        selvarind::device::DeviceReference device;
        device.device_id = DeviceId::generate();
        graph.devices.emplace(device.device_id, device);
        // Device owners, like the key change and edge below, stay in the graph and must never
        // appear in a bundle.
        graph.device_owner.emplace(device.device_id, IdentityId::generate());
        // Three revocations signed by the owner with a default revoker id, each for a different
        // subject string so all three are stored.
        auto revocation = graph.create_revocation(RevocationSubject::key, "key " + std::to_string(i), "lost",
                                                  IdentityId{}, owner, kNow);
        EXPECT_TRUE(revocation);
        IntroductionProof introduction;
        introduction.introduction_id = IntroductionId::generate();
        graph.introductions.emplace(introduction.introduction_id, introduction);
    }
    graph.key_changes.emplace(KeyChangeId::generate(), KeyChangeRecord{});
    graph.edges.push_back(TrustEdge{});
    return graph;
}

TEST(ExportBundle, CarriesTheShareableStateInTheGraphsOrders) {
    const SigningKey owner = key_of(1);
    const graph::TrustGraph graph = full_graph(owner);
    // A copy taken before export, so the comparison proves export only reads the graph.
    const graph::TrustGraph before = graph;
    const IdentityId me = IdentityId::generate();
    const DeviceId device = DeviceId::generate();
    const KeyId key_id = KeyId::generate();
    auto bundle = export_bundle(graph, me, device, owner, key_id, kNow, std::nullopt);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(graph, before);

    EXPECT_EQ(bundle->format_version, 1);
    EXPECT_EQ(bundle->key_id, key_id);
    EXPECT_EQ(bundle->created_at, kNow);
    // No expiry was passed and export never sets a previous hash.
    EXPECT_FALSE(bundle->expires_at || bundle->previous_hash);
    EXPECT_EQ(bundle->associated_data, std::vector<std::string>{"brivanholt/trust-bundle/v1"});

    const BundlePayload& payload = bundle->payload;
    EXPECT_EQ(payload.bundle_version, 1);
    EXPECT_EQ(payload.exporting_identity, me);
    EXPECT_EQ(payload.exporting_device, device);
    std::vector<IdentityReference> identities;
    for (const auto& [id, contact] : graph.contacts) identities.push_back(contact.identity);
    EXPECT_EQ(payload.identities, identities);
    ASSERT_EQ(payload.devices.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Positions match key order: the i-th device, revocation and introduction in the payload
        // are the i-th key of the graph's map.
        EXPECT_EQ(payload.devices[i].device_id, keys_of(graph.devices)[i]);
        EXPECT_EQ(payload.revocations[i].revocation_id, keys_of(graph.revocations)[i]);
        EXPECT_EQ(payload.introductions[i].introduction_id, keys_of(graph.introductions)[i]);
    }
    EXPECT_EQ(payload.ceremonies, graph.ceremonies);  // stored order: the last contact's first
    EXPECT_EQ(payload.ceremonies[0].remote_identity, identities.back().identity_id);

    auto opened = open(*bundle, owner.verifying_key(), kNow);
    ASSERT_TRUE(opened) << opened.error().message();
    // open hands back the address of the bundle's own payload rather than a copy.
    EXPECT_EQ(*opened, &bundle->payload);

    // Two exports of the same state differ only in the envelope.
    auto again = export_bundle(graph, me, device, owner, KeyId::generate(), kNow, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload, payload);
    EXPECT_NE(again->envelope_id, bundle->envelope_id);
    EXPECT_NE(again->signature, bundle->signature);
}

// The signature covers the canonical bytes of the signed view's JSON value,
// which are written straight from the bundle; with texts that compose and
// every kind of record the payload carries.
TEST(ExportBundle, SignsTheCanonicalBytesOfTheSignedViewsValue) {
    const SigningKey owner = key_of(1);
    graph::TrustGraph graph = full_graph(owner);
    auto& device = graph.devices.begin()->second;
    device.product_capabilities = {selvarind::device::DeviceCapability{}};
    // Decomposed text, an e followed by a combining accent, so the canonical writer has something
    // to normalise.
    device.certificate_reference = "cafe\u0301";
    device.last_seen_at = kNow;
    graph.introductions.begin()->second.trust_statement = "n\u0303 \"quoted\"\n";
    auto revocation = graph.revocations.begin()->second;
    // A followed by a combining ring. The check below expects the single precomposed character in
    // the signed bytes, so canonical bytes are normalised.
    revocation.reason = "A\u030a";
    revocation.metadata_encrypted = Bytes{0, 255};
    revocation.expires_at = kNow;
    graph.revocations[revocation.revocation_id] = revocation;
    auto bundle = export_bundle(graph, IdentityId{}, DeviceId{}, owner, KeyId{}, kNow, kNow);
    ASSERT_TRUE(bundle);

    using View = selvarind::crypto::EnvelopeSignable<BundlePayload>;
    const std::string bytes = selvarind::crypto::canonical::to_canonical_bytes(View{*bundle}).value();
    // The view's own canonical_bytes must give the same bytes as the generic canonical writer.
    EXPECT_EQ(View{*bundle}.canonical_bytes().value(), bytes);
    EXPECT_NE(bytes.find("\"reason\":\"\u00c5\""), std::string::npos);
    // The envelope's signature verifies against exactly these bytes.
    EXPECT_TRUE(owner.verifying_key().verify_bytes(bytes, bundle->signature));
}

TEST(ExportBundle, AnEmptyGraphGivesEmptyLists) {
    const SigningKey owner = key_of(1);
    // A default-constructed graph, with expiry set to kNow so open at kNow still succeeds.
    auto bundle = export_bundle({}, IdentityId{}, DeviceId{}, owner, KeyId{}, kNow, kNow);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->expires_at, kNow);
    const std::string text = selvarind::json::write_compact(bundle->payload);
    // Empty lists are written as [] in member order, not left out.
    EXPECT_NE(text.find("\"identities\":[],\"devices\":[],\"ceremonies\":[],\"revocations\":[],\"introductions\":[]"),
              std::string::npos)
        << text;
    EXPECT_TRUE(open(*bundle, owner.verifying_key(), kNow));
}

// Everything but expiry and a signed foreign version is "tampered", and the
// signature is checked before either.
TEST(OpenBundle, ReportsTamperingExpiryAndFormat) {
    const SigningKey owner = key_of(1);
    graph::TrustGraph graph;
    graph.add_contact(identity(1), std::nullopt, kNow);
    graph.add_contact(identity(2), std::nullopt, kNow);
    // Two contacts, so reversing the identities really changes their order.
    const Bundle signed_bundle = *export_bundle(graph, IdentityId{}, DeviceId{}, owner, KeyId{}, kNow, kNow);
    // Re-signs after a change, so open sees a valid signature and only its later checks can refuse
    // the bundle.
    const auto resign = [&](Bundle& b) {
        using View = selvarind::crypto::EnvelopeSignable<BundlePayload>;
        b.signature = *selvarind::crypto::canonical::sign_canonical(owner, View{b});
    };

    const std::string tampered = "bundle signature invalid or bundle tampered";
    struct Case {
        std::string name;
        std::function<void(Bundle&)> change;
        Timestamp now;
        std::string error;
    };
    const Timestamp later = kNow.saturating_add_seconds(1);
    const std::vector<Case> cases{
        {"at its expiry", [](Bundle&) {}, kNow, "ok"},
        {"one second late", [](Bundle&) {}, later, "bundle expired at 2024-03-05T07:08:09Z"},
        {"a signature by another key", [&](Bundle& b) { b.signature = key_of(2).sign_bytes(std::string("x")); }, kNow,
         tampered},
        {"altered and late", [](Bundle& b) { b.payload.identities[0].created_at = kNow; }, later, tampered},
        {"identities swapped",
         [](Bundle& b) { std::reverse(b.payload.identities.begin(), b.payload.identities.end()); }, kNow, tampered},
        {"key id", [](Bundle& b) { b.key_id = KeyId::generate(); }, kNow, tampered},
        {"no context", [&](Bundle& b) { b.associated_data.clear(); resign(b); }, kNow, tampered},
        {"context twice", [&](Bundle& b) { b.associated_data.push_back(b.associated_data[0]); resign(b); }, kNow,
         tampered},
        {"envelope version 2", [&](Bundle& b) { b.format_version = 2; resign(b); }, kNow, tampered},
        {"payload version 2", [&](Bundle& b) { b.payload.bundle_version = 2; resign(b); }, later,
         "bundle expired at 2024-03-05T07:08:09Z"},
        {"payload version 2 in time", [&](Bundle& b) { b.payload.bundle_version = 2; resign(b); }, kNow,
         "bundle format 2 is not supported (expected 1)"},
        {"payload version 2 unsigned", [](Bundle& b) { b.payload.bundle_version = 2; }, kNow, tampered},
    };
    // Each case starts from a fresh copy of the signed bundle, so changes never build on each
    // other.
    for (const Case& c : cases) {
        Bundle bundle = signed_bundle;
        c.change(bundle);
        auto opened = open(bundle, owner.verifying_key(), c.now);
        // A successful open is written as "ok" so successes and error messages share one column of
        // expectations.
        EXPECT_EQ(opened ? std::string("ok") : opened.error().message(), c.error) << c.name;
    }
}

TEST(BundleError, Messages) {
    EXPECT_EQ(BundleError::crypto("canonical serialization failed: x").message(),
              "crypto: canonical serialization failed: x");
    EXPECT_EQ(BundleError::graph(graph::GraphError::revocation_signature_invalid()).message(),
              "graph: revocation signature invalid \u2014 record rejected");
    selvarind::json::Error json{selvarind::json::Error::Category::syntax, "expected value", 0, 1, 1};
    EXPECT_EQ(BundleError::serialisation(json).message(), "serialisation: expected value at line 1 column 1");
}

// The payload's reader: all eight members required, eight elements in the
// array form.
TEST(BundlePayload, ReaderRequiresEveryMember) {
    // Gives "ok" or the reader's message, so each expectation is a single string.
    const auto error = [](const std::string& text) {
        auto read = selvarind::json::read_document<BundlePayload>(text);
        return read ? std::string("ok") : read.error().message;
    };
    // The first three array elements: the version, then the exporting identity and device as their
    // string forms.
    const std::string ids = "1,\"" + IdentityId{}.to_string() + "\",\"" + DeviceId{}.to_string() + "\"";
    EXPECT_EQ(error("[" + ids + ",[],[],[],[],[]]"), "ok");
    // Five lists after the ids make eight elements; dropping one gives seven and is refused.
    EXPECT_EQ(error("[" + ids + ",[],[],[],[]]"), "invalid length 7, expected struct BundlePayload with 8 elements");
    // In object form, a member that is not present is reported by name.
    EXPECT_EQ(error("{\"bundle_version\":1}"), "missing field `exporting_identity`");
    // A null document is refused as a whole.
    EXPECT_EQ(error("null"), "invalid type: null, expected struct BundlePayload");
}

}  // namespace
}  // namespace brivanholt::bundle
