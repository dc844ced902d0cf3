#include "selvarind/bytes/secret.hpp"

#include <gtest/gtest.h>

#include <concepts>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/released_memory.hpp"

namespace selvarind::bytes {
namespace {

using Seed = SecretBytes<4>;

static_assert(!std::is_copy_constructible_v<Seed> && !std::is_copy_assignable_v<Seed>);
static_assert(!std::equality_comparable<Seed>);
static_assert(std::is_nothrow_move_constructible_v<Seed> && std::is_nothrow_move_assignable_v<Seed>);

Seed seed(std::uint8_t first) { return Seed({first, 2, 3, 4}); }

TEST(Secret, MovingLeavesZerosBehind) {
    Seed a = seed(1);
    Seed b = std::move(a);
    EXPECT_EQ(b.reveal(), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(a.reveal(), (std::array<std::uint8_t, 4>{}));  // NOLINT(bugprone-use-after-move)
    Seed c = seed(9);
    c = std::move(b);
    EXPECT_EQ(c.reveal()[0], 1);
    EXPECT_EQ(b.reveal(), (std::array<std::uint8_t, 4>{}));  // NOLINT(bugprone-use-after-move)
}

TEST(Secret, CopiesAndComparesOnlyWhenAsked) {
    const Seed a = seed(1);
    const Seed b = a.copy();
    EXPECT_EQ(b.reveal(), a.reveal());
    EXPECT_TRUE(same_secret(a, b));
    EXPECT_FALSE(same_secret(a, seed(7)));
}

// A growable buffer is wiped up to its capacity, so neither the secret's own
// block nor one it was moved out of is released holding the text.
TEST(Secret, ReleasedBuffersHoldNoCopy) {
    const std::string text(100, 's');
    const std::string tail = text.substr(50);  // what stays past a shortened size
    {
        test_support::ReleasedMemoryWatch watch(tail);
        { const std::string released = text; }
        EXPECT_EQ(watch.releases(), 1);  // the watch sees released copies
    }
    test_support::ReleasedMemoryWatch watch(tail);
    {
        std::string buffer = text;
        buffer.resize(10);  // the rest stays in the block, past the size
        Secret<std::string> a(std::move(buffer));
        Secret<std::string> b = std::move(a);
        Secret<std::vector<std::uint8_t>> c(std::vector<std::uint8_t>(text.begin(), text.end()));
        EXPECT_EQ(c.reveal_text(), text);
        EXPECT_EQ(b.reveal_text(), text.substr(0, 10));
    }
    EXPECT_EQ(watch.releases(), 0);
}

// A list of texts, some of them in a block of their own and some short enough
// to sit inside the list's block, is wiped word by word.
TEST(Secret, AListOfTextsIsWipedWordByWord) {
    const std::string long_word(40, 'w');
    const std::string short_word = "short-secret";
    for (const std::string& word : {long_word, short_word}) {
        test_support::ReleasedMemoryWatch watch(word);
        {
            std::vector<std::string> words;
            words.reserve(3);
            words.emplace_back("first");
            words.push_back(word);
            words.emplace_back("last");
            Secret<std::vector<std::string>> secret(std::move(words));
            Secret<std::vector<std::string>> moved = std::move(secret);
            EXPECT_EQ(moved.reveal()[1], word);
        }
        EXPECT_EQ(watch.releases(), 0) << word;
    }
}

}  // namespace
}  // namespace selvarind::bytes
