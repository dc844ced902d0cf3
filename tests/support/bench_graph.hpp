#pragma once
// The trust graph the benchmarks measure: a store grown large.
#include <cstddef>

#include "brivanholt/graph/trust_graph.hpp"

namespace test_support {

enum class Ceremonies { none, one_per_contact };

// `contacts` contacts with fresh random ids, their creation instants one
// second apart, each with a 24-byte label; with one_per_contact, each also
// verified by a matching safety-number comparison.
brivanholt::graph::TrustGraph bench_graph(std::size_t contacts, Ceremonies ceremonies);

}  // namespace test_support
