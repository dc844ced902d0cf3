// The trust graph on its own, every contract record inside it.
#include "brivanholt/graph/trust_graph.hpp"
#include "fuzz/round_trip.hpp"

FUZZ_READER(brivanholt::graph::TrustGraph)
