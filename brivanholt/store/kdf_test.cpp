/*
 * Exercises derive_key and StoreKey. A table of parameter sets is checked, each expected to be
 * refused with a generic error or to derive a key. Further tests check that the same inputs give
 * the same key, that the salt, passphrase, memory and iterations each change it, and that an empty
 * passphrase and the defaults both derive. The last test checks that a moved-from key reads as a
 * default-constructed one. The cheapest valid parameters, {8, 1, 1}, keep these tests fast.
 */
#include "brivanholt/store/kdf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivanholt::store {
namespace {

// A fixed salt whose bytes count up from 0, so every run derives the same keys. Its last byte is
// flipped below to show that the salt matters.
const Salt kSalt = [] {
    Salt s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i);
    return s;
}();

// One parameter set and whether derive_key should accept it. The lane cases sit at the edge: 32
// KiB over four lanes is exactly 8 per lane, while 31 is one short.
struct ParamCase {
    const char* name;
    KdfParams params;
    bool derives;
};

// Refusals must come before any hashing: several of these would run for
// hours or allocate gigabytes if they reached Argon2, so a regression shows
// as a test that never ends.
const ParamCase kParamCases[] = {
    {"parallelism 0", {65536, 3, 0}, false},
    {"parallelism above 0xFFFFFF", {0xFFFFFFFF, 1, 0x1000000}, false},
    {"iterations 0", {65536, 0, 4}, false},
    {"memory 7", {7, 1, 1}, false},
    {"memory below 8 per lane", {31, 1, 4}, false},
    {"memory above 1 GiB", {kMaxMemoryKib + 1, 1, 1}, false},
    {"iterations above 16", {kMaxMemoryKib, kMaxIterations + 1, 1}, false},
    {"iterations at u32 max", {65536, 0xFFFFFFFF, 4}, false},
    {"smallest valid set", {8, 1, 1}, true},
    {"memory 32 with four lanes", {32, 1, 4}, true},
    {"many lanes", {8 * 1000, 1, 1000}, true},
};

TEST(DeriveKey, ChecksParametersBeforeAnyWork) {
    for (const auto& c : kParamCases) {
        SCOPED_TRACE(c.name);
        auto key = derive_key("pass", kSalt, c.params);
        // ASSERT stops this case before key.error() would be read from a key that unexpectedly
        // derived.
        ASSERT_EQ(key.has_value(), c.derives);
        if (!c.derives) {
            EXPECT_EQ(key.error().message(), "key derivation failed");
        }
    }
}

TEST(DeriveKey, SameInputsSameKeyAndEveryInputMatters) {
    const KdfParams small{8, 1, 1};
    const auto base = derive_key("correct horse", kSalt, small);
    ASSERT_TRUE(base);
    EXPECT_EQ(derive_key("correct horse", kSalt, small)->reveal(), base->reveal());
    EXPECT_NE(base->reveal(), StoreKey().reveal());

    Salt other_salt = kSalt;
    other_salt[31] ^= 1;
    EXPECT_NE(derive_key("correct horse", other_salt, small)->reveal(), base->reveal());
    EXPECT_NE(derive_key("correct horse ", kSalt, small)->reveal(), base->reveal());
    EXPECT_NE(derive_key("correct horse", kSalt, {16, 1, 1})->reveal(), base->reveal());
    EXPECT_NE(derive_key("correct horse", kSalt, {8, 2, 1})->reveal(), base->reveal());
}

TEST(DeriveKey, EmptyPassphraseDerives) {
    auto key = derive_key("", kSalt, {8, 1, 1});
    ASSERT_TRUE(key);
    EXPECT_NE(key->reveal(), derive_key("x", kSalt, {8, 1, 1})->reveal());
}

TEST(DeriveKey, DefaultsDerive) {
    EXPECT_TRUE(derive_key("pass", kSalt, kDefaultKdf));
}

TEST(StoreKey, MoveLeavesZerosBehind) {
    auto key = derive_key("pass", kSalt, {8, 1, 1});
    ASSERT_TRUE(key);
    const auto bytes = key->reveal();
    StoreKey moved = std::move(*key);
    EXPECT_EQ(moved.reveal(), bytes);
    EXPECT_EQ(key->reveal(), StoreKey().reveal());
}

}  // namespace
}  // namespace brivanholt::store
