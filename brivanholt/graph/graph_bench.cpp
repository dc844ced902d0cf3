// Reading a store-sized trust graph back into typed records.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "brivanholt/graph/trust_graph.hpp"

namespace {

namespace json = selvarind::json;
using namespace brivanholt::contracts;
using brivanholt::graph::TrustGraph;
using selvarind::crypto::hash::blake3_hash;

TrustGraph large_graph(int contacts) {
    TrustGraph graph;
    for (int i = 0; i < contacts; ++i) {
        IdentityReference identity;
        identity.identity_id = IdentityId::generate();
        identity.identity_kind = selvarind::identity::IdentityKind::contact;
        identity.public_signing_key = KeyId::generate();
        identity.created_at = Timestamp::from_unix(1'700'000'000 + i);
        identity.updated_at = identity.created_at;
        const std::string seed = std::to_string(i);
        ContactId id = graph.add_contact(identity, Bytes(24, static_cast<std::uint8_t>(i)), identity.created_at);
        auto ceremony = graph.record_ceremony(id, CeremonyMethod::safety_number_comparison, CeremonyResult::match,
                                              blake3_hash(seed), Timestamp::from_unix(1'710'000'000 + i, 250'000'000));
        if (!ceremony) std::abort();
    }
    return graph;
}

const std::string& document() {
    static const std::string text = json::write_compact(large_graph(100'000));
    return text;
}

void BM_ReadTrustGraph(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto graph = json::read_document<TrustGraph>(text);
        if (!graph) state.SkipWithError(graph.error().to_string().c_str());
        benchmark::DoNotOptimize(graph);
    }
    state.counters["document_MB"] = static_cast<double>(text.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadTrustGraph)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteTrustGraph(benchmark::State& state) {
    static const TrustGraph graph = large_graph(100'000);
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = json::write_compact(graph);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_WriteTrustGraph)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
