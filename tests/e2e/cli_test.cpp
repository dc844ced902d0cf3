// The frame of the program as a user meets it: statuses, streams, help,
// version, usage errors and the passphrase rule.
#include <string>
#include <vector>

#include "tests/e2e/runner.hpp"

namespace brivanholtctl::e2e {
namespace {

using Args = std::vector<std::string>;

// A well-formed identifier, so in every command that uses it the only thing left to fail is the
// passphrase rule.
const std::string kId = "01234567-89ab-cdef-0123-456789abcdef";
// Sixty-four hex characters, the length the key arguments take. In these tests it only has to get
// through argument parsing, because each run stops at the passphrase rule or at a usage error.
const std::string kKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
// The whole standard-error text for a missing passphrase. Tests compare it as a complete string,
// so any change to the wording has to be made here as well.
const std::string kNoPassphrase = "error: a passphrase is required (BRIVANHOLT_PASSPHRASE or --passphrase)\n";

// One well-formed invocation of every command.
const std::vector<Args> kEveryCommand = {
    {"identity", "create"},
    {"identity", "show"},
    {"contact", "add", kId, kKey},
    {"contact", "verify", kId, kKey, "--method", "qr", "--matched"},
    {"contact", "safety-number", kId, kKey, kKey},
    {"contact", "list"},
    {"contact", "review-key-change", kId, "accept", "--yes"},
    {"contact", "revoke", kId, "--yes"},
    {"bundle", "export", "out.bundle", "--expires-in", "60"},
    {"bundle", "import", "in.bundle", kKey, "--yes"},
    {"decide", kId, "--risk", "high"},
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CliTest, VersionGoesToStandardOutput) {
    // The long and short flags must both print to standard output with status 0 and leave standard
    // error empty.
    for (const char* flag : {"--version", "-V"}) {
        RunResult r = run({flag});
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.out, "brivanholtctl 0.1.0\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliTest, HelpListsTheCommandsInOrderWithDefaultAndVariable) {
    // The passphrase is set only to check that help names the variable but never echoes its value.
    RunResult r = run({"--help"}, {{"BRIVANHOLT_PASSPHRASE", "hunter2"}});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "");
    const auto identity = r.out.find("identity"), contact = r.out.find("contact"), bundle = r.out.find("bundle"),
               decide = r.out.find("decide");
    // Only the last word is checked against npos. If an earlier word were missing, its position
    // would be npos, the largest value, so the ordering checks below would fail anyway.
    ASSERT_NE(decide, std::string::npos) << r;
    EXPECT_LT(identity, contact);
    EXPECT_LT(contact, bundle);
    EXPECT_LT(bundle, decide);
    EXPECT_TRUE(contains(r.out, "brivanholt.store")) << r;
    EXPECT_TRUE(contains(r.out, "BRIVANHOLT_PASSPHRASE")) << r;
    EXPECT_FALSE(contains(r.out, "hunter2")) << r;
}

TEST_F(CliTest, MissingSubcommandIsStatusTwoOnStandardError) {
    // Three ways of giving no subcommand: nothing at all, a group without its command, and a
    // global option alone. Each must exit with 2, leave standard output empty and print guidance
    // on standard error.
    RunResult none = run({});
    EXPECT_EQ(none.status, 2) << none;
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(contains(none.err, "Brivanholt local trust store")) << none;
    EXPECT_TRUE(contains(none.err, "decide")) << none;

    RunResult contact = run({"contact"});
    EXPECT_EQ(contact.status, 2) << contact;
    EXPECT_EQ(contact.out, "");
    EXPECT_TRUE(contains(contact.err, "review-key-change")) << contact;

    RunResult json = run({"--json"});
    EXPECT_EQ(json.status, 2) << json;
    EXPECT_EQ(json.out, "");
    EXPECT_TRUE(contains(json.err, "requires a subcommand")) << json;
}

TEST_F(CliTest, UsageErrorsAreStatusTwoWithoutAPassphrase) {
    // None of these runs supplies a passphrase, yet each expects 2 rather than 1. That shows
    // argument errors are reported before the passphrase rule is applied.
    const struct {
        Args args;
        std::string part;
    } cases[] = {
        {{"contact", "--version"}, "--version"},
        {{"contact", "revoke", "not-a-uuid"}, "'not-a-uuid' for '<CONTACT>': invalid "},
        {{"contact", "add", "not-a-uuid", kKey}, "'not-a-uuid' for '<IDENTITY>': invalid IdentityId identifier: "},
        {{"decide", "not-a-uuid"}, "invalid IdentityId identifier: "},
        {{"contact", "review-key-change", "x", "accept"}, "'x' for '<REVIEW>': invalid "},
        {{"bundle", "export", "out.bundle", "--expires-in", "-60"}, "--expires-in"},
        {{"bundle", "export", "out.bundle", "--expires-in=9223372036854775808"}, "9223372036854775808"},
        {{"bundle", "export", "out.bundle", "--expires-in=18446744073709551615"}, "18446744073709551615"},
        {{"bundle", "export", "out.bundle", "--expires-in=1e3"}, "1e3"},
        {{"contact", "add", kId, "\xff\xfe"}, "UTF-8"},
        {{"decide", kId, "--risk", "hi\xc3"}, "UTF-8"},
        {{"contact", "frobnicate"}, "frobnicate"},
    };
    // Each case only has to contain its fragment. For example, "-60" as a separate word is
    // rejected because it looks like an option, and values past the signed 64-bit range or in
    // exponent form are refused as integers.
    for (const auto& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args) << "\n" << r;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, c.part)) << testing::PrintToString(c.args) << "\n" << r;
    }
    // A record id's parser message stands bare.
    EXPECT_FALSE(contains(run({"contact", "revoke", "not-a-uuid"}).err, "IdentityId"));
    // entries() lists the test directory; an empty list means none of the failed runs created a
    // store or any other file.
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(CliTest, UsageErrorShowsBytesThatAreNotUtf8AsReplacementCharacters) {
    // The extra argument ends in two bytes that are not UTF-8. The error echoes each byte as one
    // three-byte replacement character and must start with exactly this line.
    RunResult r = run({"contact", "add", kId, kKey, "extra\xff\xfe"});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("error: unexpected argument 'extra\xEF\xBF\xBD\xEF\xBF\xBD' found\n")) << r;
}

TEST_F(CliTest, EveryCommandNeedsAPassphraseAndTouchesNothingWithout) {
    // args is a fresh copy on each outer pass, so the plain run comes first and the second run
    // gets exactly one trailing --json, while kEveryCommand itself is left unchanged.
    for (Args args : kEveryCommand) {
        for (bool json : {false, true}) {
            if (json) args.push_back("--json");
            RunResult r = run(args);
            EXPECT_EQ(r.status, 1) << testing::PrintToString(args) << "\n" << r;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, kNoPassphrase);
        }
    }
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(CliTest, AnyPassphraseEvenEmptyGetsPastTheRule) {
    // An empty passphrase supplied three ways must count as given. The runs must show neither the
    // missing-passphrase error nor a usage status; their other results are left unchecked.
    for (const RunResult& r : {run_with("", {"contact", "list"}), run({"--passphrase=", "contact", "list"}),
                               run({"--passphrase", "", "contact", "list"})}) {
        EXPECT_NE(r.err, kNoPassphrase) << r;
        EXPECT_NE(r.status, 2) << r;
    }
}

TEST_F(CliTest, ValuesAttachedWithEqualsMayBeginWithAHyphen) {
    // Attached with "=", a value that starts with a hyphen is still read as a value. Both signed
    // 64-bit bounds are accepted here and get as far as the passphrase rule with status 1.
    for (const Args& args : {Args{"bundle", "export", "out.bundle", "--expires-in=-60"},
                             Args{"bundle", "export", "out.bundle", "--expires-in=9223372036854775807"},
                             Args{"bundle", "export", "out.bundle", "--expires-in=-9223372036854775808"}}) {
        RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(args) << "\n" << r;
        EXPECT_EQ(r.err, kNoPassphrase);
    }
    // Written as a separate word, "-x" is parsed as an option rather than as the passphrase, so
    // the run is a usage error. The "=" form of the same value is not.
    RunResult passphrase = run({"--passphrase", "-x", "contact", "list"});
    EXPECT_EQ(passphrase.status, 2) << passphrase;
    EXPECT_NE(run({"--passphrase=-x", "contact", "list"}).status, 2);
}

TEST_F(CliTest, GlobalOptionsMayFollowTheCommandWords) {
    // Reaching the passphrase error (status 1) proves that global options placed after or between
    // command words were parsed without a usage error.
    RunResult r = run({"contact", "list", "--json", "--store", "other.store", "--yes"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err, kNoPassphrase);
    RunResult between = run({"contact", "--json", "revoke", "--store=x", kId});
    EXPECT_EQ(between.status, 1) << between;
}

TEST_F(CliTest, FailedWriteToStandardOutputIsStatus101) {
    // Writing to stdout is made to fail in two ways. Each failure must exit with 101, apart from
    // the 1 and 2 used elsewhere, and report the operating system's error text.
    RunResult full = run({"--version"}, {}, Stdout::full_device);
    EXPECT_EQ(full.status, 101) << full;
    EXPECT_EQ(full.err, "failed printing to stdout: No space left on device (os error 28)\n");

    RunResult closed = run({"--help"}, {}, Stdout::closed_pipe);
    EXPECT_EQ(closed.status, 101) << closed;
    EXPECT_EQ(closed.err, "failed printing to stdout: Broken pipe (os error 32)\n");
}

}  // namespace
}  // namespace brivanholtctl::e2e
