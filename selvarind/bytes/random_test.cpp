/*
 * Exercises multi-call fills and the exact output and status of fatal.
 */
#include "selvarind/bytes/random.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace selvarind::bytes {
namespace {

// Larger than one getentropy call may serve.
TEST(Random, FillsBuffersOfAnySize) {
    std::vector<std::uint8_t> a(1000), b(1000);
    fill_random(a);
    ASSERT_TRUE(try_fill_random(b));
    EXPECT_NE(a, b);
    // The last 256 of 1000 bytes span the third getentropy call and the fourth, which serves bytes
    // 768 to 999, so a tail left unfilled would show up as zeros.
    EXPECT_NE(std::vector<std::uint8_t>(a.begin() + 744, a.end()), std::vector<std::uint8_t>(256));
    EXPECT_NE(random_bytes<32>(), random_bytes<32>());
}

TEST(RandomDeathTest, FatalPrintsTheMessageAndEndsWithStatus101) {
    // The anchored pattern requires the message and one line feed, with nothing else on standard
    // error.
    EXPECT_EXIT(fatal("signature operation failed"), testing::ExitedWithCode(101), "^signature operation failed\n$");
}

}  // namespace
}  // namespace selvarind::bytes
