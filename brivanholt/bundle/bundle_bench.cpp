// A bundle of 100 000 identities and 1 000 of the exporter's revocations:
// exporting and writing it, reading and verifying it, applying it to an empty
// graph and to one that already holds it all. Also the Ed25519 verification
// rate, which bounds how fast revocations are imported.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>

#include "brivanholt/bundle/apply.hpp"
#include "brivanholt/bundle/bundle.hpp"

namespace {

namespace json = selvarind::json;
using namespace brivanholt::bundle;
using namespace brivanholt::contracts;
using brivanholt::graph::TrustGraph;
using selvarind::crypto::SigningKey;

constexpr int kIdentities = 100'000;
constexpr int kRevocations = 1'000;
const Timestamp kNow = Timestamp::from_unix(1'710'000'000);

const SigningKey& owner() {
    static const SigningKey key = [] {
        std::array<std::uint8_t, 32> seed{};
        seed.fill(7);
        return SigningKey::from_bytes(seed);
    }();
    return key;
}

const IdentityId& exporter_id() {
    static const IdentityId id = IdentityId::generate();
    return id;
}

std::vector<IdentityReference> identities() {
    std::vector<IdentityReference> list;
    for (int i = 0; i < kIdentities; ++i) {
        IdentityReference& identity = list.emplace_back();
        identity.identity_id = IdentityId::generate();
        identity.identity_kind = selvarind::identity::IdentityKind::contact;
        identity.display_name_encrypted = std::vector<std::uint8_t>(40, static_cast<std::uint8_t>(i));
        identity.public_signing_key = KeyId::generate();
        identity.public_exchange_key = KeyId::generate();
        identity.created_at = Timestamp::from_unix(1'700'000'000 + i);
        identity.updated_at = identity.created_at;
    }
    return list;
}

// The exporter's graph: every contact with an encrypted name and both key
// ids, one in a hundred revoked by the exporter. (Revoked before the contacts
// are added, which spares the setup a walk over them per revocation.)
const TrustGraph& exporter_graph() {
    static const TrustGraph graph = [] {
        TrustGraph g;
        const std::vector<IdentityReference> list = identities();
        for (int i = 0; i < kRevocations; ++i) {
            const IdentityId& revoked = list[static_cast<std::size_t>(i) * (kIdentities / kRevocations)].identity_id;
            if (!g.create_revocation(RevocationSubject::identity, revoked.to_string(), "operator revocation",
                                     exporter_id(), owner(), kNow))
                std::abort();
        }
        for (const IdentityReference& identity : list) g.add_contact(identity, std::nullopt, identity.created_at);
        return g;
    }();
    return graph;
}

Bundle make_bundle() {
    auto bundle = export_bundle(exporter_graph(), exporter_id(), DeviceId::generate(), owner(), KeyId::generate(),
                                kNow, std::nullopt);
    if (!bundle) std::abort();
    return std::move(*bundle);
}

const Bundle& bundle() {
    static const Bundle b = make_bundle();
    return b;
}

const std::string& bundle_text() {
    static const std::string text = json::write_pretty(bundle());
    return text;
}

void BM_ExportAndWritePretty(benchmark::State& state) {
    exporter_graph();
    for (auto _ : state) {
        std::string text = json::write_pretty(make_bundle());
        benchmark::DoNotOptimize(text);
    }
    state.counters["file_MB"] = static_cast<double>(bundle_text().size()) / 1e6;
}
BENCHMARK(BM_ExportAndWritePretty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndVerify(benchmark::State& state) {
    const std::string& text = bundle_text();
    for (auto _ : state) {
        auto read = json::read_document<Bundle>(text);
        if (!read) state.SkipWithError(read.error().to_string().c_str());
        auto opened = open(*read, owner().verifying_key(), kNow);
        if (!opened) state.SkipWithError(opened.error().message().c_str());
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(BM_ReadAndVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

// To an empty graph: every identity added, every revocation imported.
void BM_Apply(benchmark::State& state) {
    const BundlePayload& payload = bundle().payload;
    for (auto _ : state) {
        TrustGraph graph;
        auto summary = apply(graph, payload, owner().verifying_key(), IdentityId{}, kNow);
        if (!summary || summary->contacts_added != kIdentities || summary->revocations_applied != kRevocations)
            state.SkipWithError("unexpected summary");
        state.PauseTiming();
        graph = TrustGraph{};  // its release is not part of the application
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bundle again: every identity found, every revocation stored.
void BM_ApplyAgain(benchmark::State& state) {
    const BundlePayload& payload = bundle().payload;
    TrustGraph graph;
    if (!apply(graph, payload, owner().verifying_key(), IdentityId{}, kNow)) std::abort();
    for (auto _ : state) {
        auto summary = apply(graph, payload, owner().verifying_key(), IdentityId{}, kNow);
        if (!summary || summary->contacts_added != 0 || summary->revocations_applied != 0)
            state.SkipWithError("unexpected summary");
    }
}
BENCHMARK(BM_ApplyAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

// One revocation's signed bytes verified, as each imported revocation is.
void BM_Ed25519Verify(benchmark::State& state) {
    const RevocationRecord& record = exporter_graph().revocations.begin()->second;
    const std::string bytes = *selvarind::crypto::canonical::to_canonical_bytes(RevocationSignable{record});
    const auto key = owner().verifying_key();
    for (auto _ : state) {
        if (!key.verify_bytes(bytes, record.signature)) state.SkipWithError("signature refused");
    }
    state.counters["verifications_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ed25519Verify)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
