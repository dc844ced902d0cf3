// Any JSON document, read into the generic value.
#include "fuzz/round_trip.hpp"

FUZZ_READER(selvarind::json::Value)
