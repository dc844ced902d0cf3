// A bundle of 100 000 identities and 1 000 of the exporter's revocations:
// exporting and writing it, reading and verifying it, applying it to an empty
// graph and to one that already holds it all. Each runs twice: with
// identities as this program's own stores hold them (key id, no name), and
// with a 40-byte encrypted name and both key ids on every one. Also the
// Ed25519 verification rate, which bounds how fast revocations are imported.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <map>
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

std::vector<IdentityReference> identities(std::size_t name_bytes) {
    std::vector<IdentityReference> list;
    for (int i = 0; i < kIdentities; ++i) {
        IdentityReference& identity = list.emplace_back();
        identity.identity_id = IdentityId::generate();
        identity.identity_kind = selvarind::identity::IdentityKind::contact;
        identity.public_signing_key = KeyId::generate();
        if (name_bytes > 0) {
            identity.display_name_encrypted = std::vector<std::uint8_t>(name_bytes, static_cast<std::uint8_t>(i));
            identity.public_exchange_key = KeyId::generate();
        }
        identity.created_at = Timestamp::from_unix(1'700'000'000 + i);
        identity.updated_at = identity.created_at;
    }
    return list;
}

// The exporter's graph, one contact in a hundred revoked by the exporter
// (revoked before the contacts are added, which spares the setup a walk over
// them per revocation), its bundle and the bundle's file text.
struct Exporter {
    TrustGraph graph;
    Bundle bundle;
    std::string text;
};

Bundle make_bundle(const TrustGraph& graph) {
    auto bundle =
        export_bundle(graph, exporter_id(), DeviceId::generate(), owner(), KeyId::generate(), kNow, std::nullopt);
    if (!bundle) std::abort();
    return std::move(*bundle);
}

const Exporter& exporter(const benchmark::State& state) {
    static std::map<std::int64_t, Exporter> made;
    const std::int64_t name_bytes = state.range(0);
    auto found = made.find(name_bytes);
    if (found != made.end()) return found->second;
    Exporter e;
    const std::vector<IdentityReference> list = identities(static_cast<std::size_t>(name_bytes));
    for (int i = 0; i < kRevocations; ++i) {
        const IdentityId& revoked = list[static_cast<std::size_t>(i) * (kIdentities / kRevocations)].identity_id;
        if (!e.graph.create_revocation(RevocationSubject::identity, revoked.to_string(), "operator revocation",
                                       exporter_id(), owner(), kNow))
            std::abort();
    }
    for (const IdentityReference& identity : list) e.graph.add_contact(identity, std::nullopt, identity.created_at);
    e.bundle = make_bundle(e.graph);
    e.text = json::write_pretty(e.bundle);
    return made.emplace(name_bytes, std::move(e)).first->second;
}

void BM_ExportAndWritePretty(benchmark::State& state) {
    const Exporter& e = exporter(state);
    for (auto _ : state) {
        std::string text = json::write_pretty(make_bundle(e.graph));
        benchmark::DoNotOptimize(text);
    }
    state.counters["file_MB"] = static_cast<double>(e.text.size()) / 1e6;
}

void BM_ReadAndVerify(benchmark::State& state) {
    const Exporter& e = exporter(state);
    for (auto _ : state) {
        auto read = json::read_document<Bundle>(e.text);
        if (!read) state.SkipWithError(read.error().to_string().c_str());
        auto opened = open(*read, owner().verifying_key(), kNow);
        if (!opened) state.SkipWithError(opened.error().message().c_str());
        benchmark::DoNotOptimize(opened);
    }
}

// To an empty graph: every identity added, every revocation imported.
void BM_Apply(benchmark::State& state) {
    const BundlePayload& payload = exporter(state).bundle.payload;
    for (auto _ : state) {
        TrustGraph graph;
        auto summary = apply(graph, payload, owner().verifying_key(), IdentityId{}, owner().verifying_key(), kNow);
        if (!summary || summary->contacts_added != kIdentities || summary->revocations_applied != kRevocations)
            state.SkipWithError("unexpected summary");
        state.PauseTiming();
        graph = TrustGraph{};  // its release is not part of the application
        state.ResumeTiming();
    }
}

// The same bundle again: every identity found, every revocation stored.
void BM_ApplyAgain(benchmark::State& state) {
    const BundlePayload& payload = exporter(state).bundle.payload;
    TrustGraph graph;
    if (!apply(graph, payload, owner().verifying_key(), IdentityId{}, owner().verifying_key(), kNow)) std::abort();
    for (auto _ : state) {
        auto summary = apply(graph, payload, owner().verifying_key(), IdentityId{}, owner().verifying_key(), kNow);
        if (!summary || summary->contacts_added != 0 || summary->revocations_applied != 0)
            state.SkipWithError("unexpected summary");
    }
}

// The argument: bytes of encrypted name on every identity.
BENCHMARK(BM_ExportAndWritePretty)->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndVerify)->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Apply)->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyAgain)->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// One revocation's signed bytes verified, as each imported revocation is.
void BM_Ed25519Verify(benchmark::State& state) {
    const RevocationRecord& record = exporter(state).graph.revocations.begin()->second;
    const std::string bytes = *selvarind::crypto::canonical::to_canonical_bytes(RevocationSignable{record});
    const auto key = owner().verifying_key();
    for (auto _ : state) {
        if (!key.verify_bytes(bytes, record.signature)) state.SkipWithError("signature refused");
    }
    state.counters["verifications_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ed25519Verify)->Arg(0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
