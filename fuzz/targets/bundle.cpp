// A trust bundle file: the signed envelope around the bundle payload, as read
// before any verification.
#include "brivanholt/bundle/bundle.hpp"
#include "fuzz/round_trip.hpp"

FUZZ_READER(brivanholt::bundle::Bundle)
