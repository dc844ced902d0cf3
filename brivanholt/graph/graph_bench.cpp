// Reading a store-sized trust graph back into typed records.
#include <benchmark/benchmark.h>

#include <string>

#include "brivanholt/graph/trust_graph.hpp"
#include "tests/support/bench_graph.hpp"

namespace {

namespace json = selvarind::json;
using brivanholt::graph::TrustGraph;
using test_support::bench_graph;
using test_support::Ceremonies;

// The graph is built and serialised once on first use, so each iteration times only the parsing of
// the same text.
const std::string& document() {
    static const std::string text = json::write_compact(bench_graph(100'000, Ceremonies::one_per_contact));
    return text;
}

void BM_ReadTrustGraph(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto graph = json::read_document<TrustGraph>(text);
        // A failed read marks the run as errored rather than timing the error path.
        if (!graph) state.SkipWithError(graph.error().to_string().c_str());
        benchmark::DoNotOptimize(graph);
    }
    // Document size in megabytes, reported beside the timings.
    state.counters["document_MB"] = static_cast<double>(text.size()) / 1e6;
    // Throughput counts the whole document once per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadTrustGraph)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteTrustGraph(benchmark::State& state) {
    // Built once, outside the loop, so only write_compact is timed.
    static const TrustGraph graph = bench_graph(100'000, Ceremonies::one_per_contact);
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = json::write_compact(graph);
        // The last size stands for every iteration, since the same graph is written each time.
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_WriteTrustGraph)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
