// Writes the seed corpus of one fuzz target: a few small documents made by
// the project's own writers, so the seeds always match what the program
// writes today. Usage: fuzz_seeds TARGET DIRECTORY
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apps/brivanholtctl/state.hpp"
#include "brivanholt/bundle/bundle.hpp"
#include "brivanholt/graph/trust_graph.hpp"
#include "brivanholt/store/store_file.hpp"
#include "selvarind/crypto/hash.hpp"

namespace {

namespace json = selvarind::json;
using namespace brivanholt::contracts;
using brivanholt::graph::TrustGraph;
using selvarind::contracts::DeviceId;
using selvarind::contracts::Pseudonym;
using selvarind::crypto::EncryptedEnvelope;
using selvarind::crypto::hash::blake3_hash;
using selvarind::device::DeviceReference;

// A distinct, fixed identifier for each n, so that the seeds are the same on
// every run.
template <class Id>
Id id(std::uint8_t n) {
    // Only byte 15 varies with n, after bytes 6 and 8 are set to fixed values, so each n from 0 to
    // 255 gives its own id and the same n always gives the same id in every id type.
    selvarind::contracts::Uuid uuid;
    uuid.bytes[6] = 0x40;
    uuid.bytes[8] = 0x80;
    uuid.bytes[15] = n;
    return Id(uuid);
}

// Two fixed times for every time field. kThen passes a nonzero second argument that kLater leaves
// out, so the seeds carry both forms.
const Timestamp kThen = Timestamp::from_unix(1'700'000'000, 250'000'000);
const Timestamp kLater = Timestamp::from_unix(1'800'000'000);

// With full false, only the fields every identity has are set. With full true, the optional fields
// are filled too, and the two keys use ids n and n + 1.
IdentityReference identity(std::uint8_t n, bool full) {
    IdentityReference r;
    r.identity_id = id<IdentityId>(n);
    r.identity_kind = selvarind::identity::IdentityKind::contact;
    r.created_at = kThen;
    r.updated_at = kThen;
    if (full) {
        r.display_name_encrypted = Bytes{0, 1, 255};
        r.public_signing_key = id<KeyId>(n);
        r.public_exchange_key = id<KeyId>(n + 1);
        r.revoked_at = kLater;
    }
    return r;
}

// One record of every kind, the optional fields filled in some and left
// out in others.
TrustGraph full_graph() {
    TrustGraph g;
    // The bare contact sets only the fields named here; the full contact copies it and then fills
    // every optional field.
    ContactRecord bare{.contact_id = id<ContactId>(1), .identity = identity(1, false), .created_at = kThen,
                       .updated_at = kThen};
    ContactRecord full = bare;
    full.contact_id = id<ContactId>(2);
    full.identity = identity(2, true);
    full.display_label_encrypted = Bytes{7, 8, 9};
    full.trust_state = ContactTrustState::high_trust;
    full.verified_signing_fingerprint = blake3_hash("key");
    // One value goes to three fields, so all three are written as the later time.
    full.last_verified_at = full.key_changed_at = full.blocked_at = kLater;
    // This is an empty byte string that is present, unlike the bare contact, which leaves the
    // field out.
    full.notes_encrypted = Bytes{};
    g.contacts = {{bare.contact_id, bare}, {full.contact_id, full}};

    // The certificate text holds a quote, a line feed and a non-ASCII character, so the seed
    // exercises string escaping. The exchange key is left out explicitly.
    DeviceReference device{.device_id = id<DeviceId>(3), .device_pseudonym = id<Pseudonym>(3),
                           .platform = selvarind::device::Platform::linux_os,
                           .product_capabilities = {selvarind::device::DeviceCapability::push_wake,
                                                    selvarind::device::DeviceCapability::hardware_keystore},
                           .public_signing_key = id<KeyId>(3), .public_exchange_key = std::nullopt,
                           .trust_state = selvarind::device::TrustState::trusted, .last_seen_at = kLater,
                           .certificate_reference = "cert \"1\"\n\u00e9", .metadata_encrypted = Bytes{1},
                           .enrolled_at = kThen};
    g.devices = {{device.device_id, device}};
    // The device is owned by identity 2, the identity of the full contact.
    g.device_owner = {{device.device_id, id<IdentityId>(2)}};

    // Identity 9 is also the owner identity that state() sets, so the ceremony links the owner to
    // the full contact's identity.
    g.ceremonies = {CeremonyRecord{.ceremony_id = id<CeremonyId>(4), .local_identity = id<IdentityId>(9),
                                   .remote_identity = id<IdentityId>(2),
                                   .method = CeremonyMethod::safety_number_comparison,
                                   .result = CeremonyResult::match, .performed_at = kThen,
                                   .notes_encrypted = Bytes{5}, .evidence_hash = blake3_hash("evidence")}};
    // The pending change has no decision; the decided copy below adds a decision and a time, so
    // both forms are seeded.
    KeyChangeRecord pending{.key_change_id = id<KeyChangeId>(5), .contact_id = id<ContactId>(2),
                            .old_fingerprint = blake3_hash("old"), .new_fingerprint = blake3_hash("new"),
                            .new_signing_key = id<KeyId>(5), .detected_at = kThen};
    KeyChangeRecord decided = pending;
    decided.key_change_id = id<KeyChangeId>(6);
    decided.decision = KeyChangeDecision::rejected;
    decided.decided_at = kLater;
    g.key_changes = {{pending.key_change_id, pending}, {decided.key_change_id, decided}};

    // The signature is all zeros except its first byte. The revocation and the introduction share
    // it.
    Signature::Bytes signature{};
    signature[0] = 0xab;
    g.revocations = {{id<RevocationId>(7),
                      RevocationRecord{.revocation_id = id<RevocationId>(7), .subject_id = "subject",
                                       .reason = "lost", .created_by = id<IdentityId>(9), .created_at = kThen,
                                       .expires_at = kLater, .signature = Signature(signature)}}};
    g.introductions = {{id<IntroductionId>(8),
                        IntroductionProof{.introduction_id = id<IntroductionId>(8),
                                          .introducer_identity = id<IdentityId>(2),
                                          .introduced_identity = id<IdentityId>(1),
                                          .recipient_identity = id<IdentityId>(9), .trust_statement = "knows",
                                          .scope = "all", .created_at = kThen, .expires_at = kLater,
                                          .signature = Signature(signature)}}};
    // The single edge runs from the owner (9) to the full contact's identity (2), with a
    // confidence of 200 and encrypted metadata present.
    g.edges = {TrustEdge{.edge_id = id<EdgeId>(10), .from_identity = id<IdentityId>(9),
                         .to_identity = id<IdentityId>(2), .trust_type = TrustEdgeType::introduced,
                         .scope = "work", .confidence = 200, .created_at = kThen, .metadata_encrypted = Bytes{3}}};
    return g;
}

brivanholtctl::CliState state(TrustGraph graph) {
    brivanholtctl::CliState s;
    // The seed is filled in place through writable(), since a Secret has no copy or assignment
    // from plain bytes.
    s.owner_seed.writable().fill(0x11);
    s.owner_identity = id<IdentityId>(9);
    s.owner_device = id<DeviceId>(9);
    s.owner_exchange_public.fill(0x22);
    // The graph is moved into the state, so each call builds its own graph.
    s.graph = std::move(graph);
    return s;
}

brivanholt::store::StoreFile store_file(std::string_view plaintext, std::optional<Timestamp> expires_at) {
    const EncryptedEnvelope::Key key{};
    auto envelope = EncryptedEnvelope::seal(plaintext, key, id<KeyId>(1), kThen, expires_at,
                                            {std::string(brivanholt::store::kStoreContext)});
    // Without a sealed envelope there is no seed to write, so the run stops with a nonzero status
    // instead of writing a partial corpus.
    if (!envelope) {
        std::fprintf(stderr, "sealing failed: %s\n", envelope.error().message().c_str());
        std::abort();
    }
    brivanholt::store::StoreFile file;
    // The default KDF and a salt of repeated 0x33 bytes give a fully populated outer record.
    file.kdf = brivanholt::store::kDefaultKdf;
    file.salt.fill(0x33);
    file.envelope = std::move(*envelope);
    return file;
}

// A bundle of the graph, signed by a fixed key; with an expiry or without.
brivanholt::bundle::Bundle bundle(const TrustGraph& graph, std::optional<Timestamp> expires_at) {
    // The bundle is signed with a fixed seed of repeated 0x44 bytes.
    std::array<std::uint8_t, 32> seed{};
    seed.fill(0x44);
    const auto key = selvarind::crypto::SigningKey::from_bytes(seed);
    auto signed_bundle =
        brivanholt::bundle::export_bundle(graph, id<IdentityId>(9), id<DeviceId>(9), key, id<KeyId>(2), kThen, expires_at);
    // As with sealing, a signing failure aborts rather than leaving the bundle seeds out.
    if (!signed_bundle) {
        std::fprintf(stderr, "signing failed: %s\n", signed_bundle.error().message().c_str());
        std::abort();
    }
    return std::move(*signed_bundle);
}

json::Value value() {
    // This is the largest unsigned 64-bit value, so the reader's widest integer is seeded.
    const std::uint64_t largest = 18446744073709551615ULL;
    // The array covers null, both booleans, a negative number, zero, the largest unsigned value, a
    // fraction and an exponent. Its string holds a line separator, a quote, a backslash, a slash
    // and a control byte. The object has an empty key holding an empty object, and an empty array.
    return json::Object{{"array", json::Array{nullptr, true, false, -1, 0, largest, 1.5, -2.5e-7, "\u2028\"\\/\x1f"}},
                        {"object", json::Object{{"", json::Object{}}, {"k", json::Array{}}}}};
}

// The seeds of each target, by the target's name. A new target adds its
// line here.
const std::map<std::string, std::function<std::vector<std::string>()>> kSeeds{
    {"json_value", [] { return std::vector{json::write_compact(value()), json::write_pretty(value())}; }},
    {"store_file",
     [] {
         // Each target's pair mixes the compact and pretty writers. Here the envelope without an
         // expiry goes compact, and the one with kLater goes pretty.
         return std::vector{json::write_compact(store_file("{}", std::nullopt)),
                            json::write_pretty(store_file("[1]", kLater))};
     }},
    {"cli_state",
     [] { return std::vector{json::write_compact(state({})), json::write_compact(state(full_graph()))}; }},
    {"bundle",
     [] {
         // The empty graph without an expiry is written pretty; the full graph with an expiry is
         // written compact.
         return std::vector{json::write_pretty(bundle(TrustGraph{}, std::nullopt)),
                            json::write_compact(bundle(full_graph(), kLater))};
     }},
    {"trust_graph",
     [] { return std::vector{json::write_compact(TrustGraph{}), json::write_compact(full_graph())}; }},
};

}  // namespace

int main(int argc, char** argv) {
    // Any argument count other than two leaves seeds at end(), so a wrong count gets the usage
    // text just as an unknown target does.
    const auto seeds = argc == 3 ? kSeeds.find(argv[1]) : kSeeds.end();
    if (seeds == kSeeds.end()) {
        std::fprintf(stderr, "usage: fuzz_seeds TARGET DIRECTORY; targets:");
        // std::map iterates in key order, so the usage text lists the targets alphabetically.
        for (const auto& [name, _] : kSeeds) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::filesystem::path dir = argv[2];
    // Missing parent directories are created too, and a directory that already exists is accepted.
    std::filesystem::create_directories(dir);
    int n = 0;
    // Numbering restarts at seed-1 on each run, so rerunning overwrites the same files instead of
    // adding more.
    for (const std::string& seed : seeds->second()) std::ofstream(dir / ("seed-" + std::to_string(++n))) << seed;
    return 0;
}
