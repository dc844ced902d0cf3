// The outer record of a store file, as read from disk before any decryption.
#include "brivanholt/store/store_file.hpp"
#include "fuzz/round_trip.hpp"

FUZZ_READER(brivanholt::store::StoreFile)
