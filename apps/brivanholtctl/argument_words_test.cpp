#include "apps/brivanholtctl/argument_words.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace brivanholtctl {
namespace {

using Words = std::vector<std::string>;

constexpr std::array<OptionWord, 3> kOptions{{{"--store", "STORE"}, {"--expires-in", "EXPIRES_IN"}, {"--json", ""}}};

TEST(PrepareWords, PassesOrRewritesWords) {
    const struct {
        Words args;
        Words words;
    } cases[] = {
        {{}, {}},
        {{"contact", "list", "--json", "--store", "s", "--store=t"}, {"contact", "list", "--json", "--store", "s", "--store=t"}},
        // An empty attached value becomes a word of its own.
        {{"--store=", "x"}, {"--store", "", "x"}},
        {{"--expires-in=-60"}, {"--expires-in=-60"}},
        // A lone hyphen is a value; a hyphen and a letter is left to the parser.
        {{"--store", "-"}, {"--store", "-"}},
        {{"-"}, {"-"}},
        {{"-x"}, {"-x"}},
        {{"--store"}, {"--store"}},
        // Only known options are rewritten or checked.
        {{"--other=", "--other", "-x"}, {"--other=", "--other", "-x"}},
        {{"--other=1", "--unknown-switch=1"}, {"--other=1", "--unknown-switch=1"}},
        // After "--" every word passes as it is.
        {{"o", "--", "-60", "--json=1", "--store", "-x", "--store="}, {"o", "--", "-60", "--json=1", "--store", "-x", "--store="}},
    };
    for (const auto& c : cases) {
        auto words = prepare_words(c.args, kOptions);
        ASSERT_TRUE(words.has_value()) << testing::PrintToString(c.args) << "\n" << words.error();
        EXPECT_EQ(words->words, c.words) << testing::PrintToString(c.args);
    }
}

// The value of a secret option, in any of its forms, reaches the words as a
// placeholder that holds a NUL byte, and only there; a message quoting a word
// with it shows the value again.
TEST(PrepareWords, SecretValuesStandInTheWordsAsPlaceholders) {
    constexpr std::array<OptionWord, 2> options{{{"--store", "STORE"}, {"--passphrase", "PASSPHRASE", true}}};
    const std::string first("\0" "0", 2), second("\0" "1", 2);
    const struct {
        Words args;
        Words words;
        Words secrets;
    } cases[] = {
        {{"--passphrase", "pw", "list"}, {"--passphrase", first, "list"}, {"pw"}},
        {{"--passphrase=pw=x"}, {"--passphrase=" + first}, {"pw=x"}},
        {{"--passphrase=", "--store=s"}, {"--passphrase", first, "--store=s"}, {""}},
        {{"--passphrase", "-", "c", "--passphrase=b"}, {"--passphrase", first, "c", "--passphrase=" + second}, {"-", "b"}},
        {{"--passphrase"}, {"--passphrase"}, {}},
        {{"--", "--passphrase", "pw"}, {"--", "--passphrase", "pw"}, {}},
    };
    for (const auto& c : cases) {
        auto words = prepare_words(c.args, options);
        ASSERT_TRUE(words.has_value()) << testing::PrintToString(c.args);
        EXPECT_EQ(words->words, c.words) << testing::PrintToString(c.args);
        Words secrets;
        for (const auto& secret : words->secrets) secrets.push_back(secret.reveal());
        EXPECT_EQ(secrets, c.secrets) << testing::PrintToString(c.args);
    }

    auto words = prepare_words({"--passphrase=top", "x", "--passphrase", "inner"}, options).value();
    EXPECT_EQ(words.restored("unexpected argument '--passphrase=" + first + "' found, then '" + second + "'"),
              "unexpected argument '--passphrase=top' found, then 'inner'");
    EXPECT_EQ(words.restored(std::string("\0" "7 \0x", 5)), std::string("\0" "7 \0x", 5));
    ASSERT_NE(words.secret_of(second), nullptr);
    EXPECT_EQ(words.secret_of(second)->reveal(), "inner");
    EXPECT_EQ(words.secret_of(second + "0"), nullptr);
    EXPECT_EQ(words.secret_of("x"), nullptr);
}

TEST(PrepareWords, RefusesValuesThatTheParserWouldMisread) {
    const struct {
        Words args;
        std::string error;
    } cases[] = {
        {{"--store", "-x"}, "a value is required for '--store <STORE>' but none was supplied"},
        {{"--expires-in", "-60"}, "a value is required for '--expires-in <EXPIRES_IN>' but none was supplied"},
        {{"--store", "--json"}, "a value is required for '--store <STORE>' but none was supplied"},
        {{"export", "-60"}, "unexpected argument '-6' found"},
        {{"-1"}, "unexpected argument '-1' found"},
        {{"--json=true"}, "unexpected value 'true' for '--json' found; no more were expected"},
        {{"--json="}, "unexpected value '' for '--json' found; no more were expected"},
        // The first refusal counts, and nothing after "--" is looked at.
        {{"-5", "--json=x"}, "unexpected argument '-5' found"},
        {{"--json=x", "--", "-5"}, "unexpected value 'x' for '--json' found; no more were expected"},
    };
    for (const auto& c : cases) {
        auto words = prepare_words(c.args, kOptions);
        ASSERT_FALSE(words.has_value()) << testing::PrintToString(c.args);
        EXPECT_EQ(words.error(), c.error) << testing::PrintToString(c.args);
    }
}

}  // namespace
}  // namespace brivanholtctl
