// The program state, as read from a decrypted store.
#include "apps/brivanholtctl/state.hpp"
#include "fuzz/round_trip.hpp"

FUZZ_READER(brivanholtctl::CliState)
