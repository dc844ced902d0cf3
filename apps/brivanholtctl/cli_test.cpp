/*
 * Tests parse_cli, which turns the argument words and an optional passphrase from the environment
 * into either a Cli or a ParseExit holding a status and the texts for standard output and standard
 * error. The helpers parse_ok and parse_exit wrap each call and record a non-fatal failure when
 * the result lands on the other side. Because of that, each table-driven case only has to state
 * its words and the outcome. The cases cover the command tree and its defaults, where global
 * options may stand, passphrase precedence, raw bytes in paths, how bad bytes and control
 * characters appear in usage errors, and where help and version text go.
 */
#include "apps/brivanholtctl/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivanholtctl {
namespace {

using Args = std::vector<std::string>;

// One identifier spelled three ways: hyphenated lower case, braced upper case and 32 plain hex
// digits. The tables below expect the braced and simple forms to parse to the same id as kId.
const std::string kId = "01234567-89ab-cdef-0123-456789abcdef";
const std::string kIdBraced = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
const std::string kIdSimple = "0123456789abcdef0123456789abcdef";

using Passphrase = selvarind::bytes::Secret<std::string>;

// Wraps the text that stands for the environment variable. An absent text stays absent, but an
// empty string is still a passphrase, which the passphrase test relies on.
std::optional<Passphrase> passphrase(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    return Passphrase(std::move(*text));
}

// The passphrase's text, or none.
std::optional<std::string> passphrase_text(const Cli& cli) {
    // Unwraps the secret so that EXPECT_EQ can compare it with plain strings.
    if (!cli.passphrase) return std::nullopt;
    return cli.passphrase->reveal();
}

// Expects a successful parse. On failure it still returns a default Cli, so the caller's own
// checks run on and fail instead of dereferencing an empty result.
Cli parse_ok(const Args& args, std::optional<std::string> env = std::nullopt) {
    auto cli = parse_cli(args, passphrase(std::move(env)));
    // gtest evaluates the streamed message only when the expectation fails, so cli.error() is read
    // only when there really is an error.
    EXPECT_TRUE(cli.has_value()) << testing::PrintToString(args) << "\n" << cli.error().err;
    return cli ? std::move(*cli) : Cli{};
}

// Expects the parse to stop, whether with a usage error or with help or version text. No
// environment passphrase is given. A parse that succeeds yields a default ParseExit, so the
// caller's checks on status and text then fail.
ParseExit parse_exit(const Args& args) {
    auto cli = parse_cli(args, std::nullopt);
    EXPECT_FALSE(cli.has_value()) << testing::PrintToString(args);
    return cli ? ParseExit{} : cli.error();
}

// std::get throws std::bad_variant_access if the parsed command belongs to a different group than
// T.
template <class T>
T command_of(const Cli& cli) {
    return std::get<T>(cli.command);
}

// Both helpers dereference the parse result unchecked, so they suit only the well-formed ids
// defined above.
IdentityId identity(const std::string& text) { return *selvarind::contracts::identity_id_from_str(text); }
ContactId contact(const std::string& text) { return *ContactId::parse(text); }

// Each row compares the whole command, so defaults appear as explicit values. These are verify's
// method safety-number with matched false, safety-number's context, revoke's reason "operator
// revocation", export's absent expiry and decide's risk "standard".
TEST(ParseCli, FillsEachCommandWithItsArgumentsAndDefaults) {
    // A value that starts with '-' is taken only when joined by '=' or placed after "--". So
    // "--expires-in=-60" gives -60 and "-- -60" makes "-60" the output path. The separated form
    // "--expires-in -60" fails in the usage-error table. "+5" gives 5, and both int64 bounds are
    // accepted.
    const struct {
        Args args;
        CliCommand expected;
    } cases[] = {
        {{"identity", "create"}, IdentityCommand{IdentityCommand::Create{}}},
        {{"identity", "show"}, IdentityCommand{IdentityCommand::Show{}}},
        {{"contact", "add", kIdBraced, "KEY"}, ContactCommand{ContactCommand::Add{identity(kId), "KEY"}}},
        {{"contact", "verify", kIdSimple, "KEY"},
         ContactCommand{ContactCommand::Verify{contact(kId), "safety-number", false, "KEY"}}},
        {{"contact", "verify", "--method", "QR", kId, "--matched", "KEY"},
         ContactCommand{ContactCommand::Verify{contact(kId), "QR", true, "KEY"}}},
        {{"contact", "safety-number", kId, "S", "E"},
         ContactCommand{ContactCommand::SafetyNumber{contact(kId), "S", "E", "orvenmast/pairing"}}},
        {{"contact", "safety-number", kId, "S", "E", "--context="},
         ContactCommand{ContactCommand::SafetyNumber{contact(kId), "S", "E", ""}}},
        {{"contact", "list"}, ContactCommand{ContactCommand::List{}}},
        {{"contact", "review-key-change", kId, "Accept"},
         ContactCommand{ContactCommand::ReviewKeyChange{*KeyChangeId::parse(kId), "Accept"}}},
        {{"contact", "revoke", kId}, ContactCommand{ContactCommand::Revoke{contact(kId), "operator revocation"}}},
        {{"contact", "revoke", kId, "--reason", ""}, ContactCommand{ContactCommand::Revoke{contact(kId), ""}}},
        {{"bundle", "export", "out.json"}, BundleCommand{BundleCommand::Export{"out.json", std::nullopt}}},
        {{"bundle", "export", "-", "--expires-in=-60"}, BundleCommand{BundleCommand::Export{"-", -60}}},
        {{"bundle", "export", "o", "--expires-in", "+5"}, BundleCommand{BundleCommand::Export{"o", 5}}},
        {{"bundle", "export", "o", "--expires-in=9223372036854775807"},
         BundleCommand{BundleCommand::Export{"o", INT64_MAX}}},
        {{"bundle", "export", "o", "--expires-in=-9223372036854775808"},
         BundleCommand{BundleCommand::Export{"o", INT64_MIN}}},
        {{"bundle", "export", "--", "-60"}, BundleCommand{BundleCommand::Export{"-60", std::nullopt}}},
        {{"contact", "add", kId, "--", "--json"}, ContactCommand{ContactCommand::Add{identity(kId), "--json"}}},
        {{"bundle", "import", "in.json", "KEY"}, BundleCommand{BundleCommand::Import{"in.json", "KEY"}}},
        {{"decide", kId}, Decide{identity(kId), "standard"}},
        {{"decide", kId, "--risk", "STANDARD"}, Decide{identity(kId), "STANDARD"}},
    };
    for (const auto& c : cases) {
        // Printing the words on failure names the row that broke.
        EXPECT_EQ(parse_ok(c.args).command, c.expected) << testing::PrintToString(c.args);
    }
}

TEST(ParseCli, GlobalOptionsStandBeforeOrAfterTheCommandWords) {
    // Pins the defaults first, so the loop below proves that each option really overrides one.
    Cli defaults = parse_ok({"contact", "list"});
    EXPECT_EQ(defaults.store, "brivanholt.store");
    EXPECT_FALSE(defaults.passphrase.has_value());
    EXPECT_FALSE(defaults.json);
    EXPECT_FALSE(defaults.yes);

    // The three orders mix "--opt value" and "--opt=value" and put the options before, between and
    // after the two command words; all must give the same Cli.
    for (const Args& args : {Args{"--json", "--yes", "--store", "other.store", "--passphrase", "pw", "contact", "list"},
                             Args{"contact", "--store=other.store", "--json", "list", "--yes", "--passphrase=pw"},
                             Args{"contact", "list", "--json", "--store", "other.store", "--yes", "--passphrase", "pw"}}) {
        Cli cli = parse_ok(args);
        EXPECT_EQ(cli.store, "other.store") << testing::PrintToString(args);
        EXPECT_EQ(passphrase_text(cli), "pw");
        EXPECT_TRUE(cli.json);
        EXPECT_TRUE(cli.yes);
    }
    // Given on two levels, the one nearer the end counts.
    EXPECT_EQ(parse_ok({"--store", "a", "contact", "list", "--store", "b"}).store, "b");
}

// The option beats the variable even when its value is empty, and an empty variable still counts
// as a passphrase. "--passphrase=-x" is how a value starting with '-' gets in, since the separated
// form fails in the usage-error table.
TEST(ParseCli, PassphraseFallsBackToTheVariableAndTheOptionWins) {
    EXPECT_EQ(passphrase_text(parse_ok({"identity", "show"}, "from-env")), "from-env");
    EXPECT_EQ(passphrase_text(parse_ok({"identity", "show"}, "")), "");
    EXPECT_EQ(passphrase_text(parse_ok({"--passphrase", "opt", "identity", "show"}, "from-env")), "opt");
    EXPECT_EQ(passphrase_text(parse_ok({"identity", "show", "--passphrase="}, "from-env")), "");
    EXPECT_EQ(passphrase_text(parse_ok({"--passphrase=-x", "identity", "show"})), "-x");
}

// Path values keep raw bytes, compared through native(). Text values such as the signing key,
// passphrase and reason reject the same kind of bytes as invalid UTF-8 in the usage-error table.
TEST(ParseCli, PathsTakeAnyBytes) {
    const std::string bytes = "st\xff\xfe";
    EXPECT_EQ(parse_ok({"--store", bytes, "identity", "show"}).store.native(), bytes);
    auto exported = command_of<BundleCommand>(parse_ok({"bundle", "export", bytes}));
    EXPECT_EQ(std::get<BundleCommand::Export>(exported.command).out.native(), bytes);
}

// Each row gives only a fragment of the message, checked together with status 2, empty standard
// output and the "error: " prefix. Among the bounds, 9223372036854775808 is one above INT64_MAX
// and -9223372036854775809 one below INT64_MIN. 18446744073709551615 also fails as too large.
// Flags such as --json, --yes and --matched accept no value at all, not even "true" or an empty
// one. A trailing space makes an id invalid.
TEST(ParseCli, UsageErrorsEndWithStatusTwoOnStandardError) {
    const struct {
        Args args;
        std::string message;
    } cases[] = {
        {{"contact", "revoke", "nope"}, "error: invalid value 'nope' for '<CONTACT>': invalid character: found `n` at 1\n"},
        {{"contact", "review-key-change", "nope", "accept"}, "'nope' for '<REVIEW>': invalid character: found `n` at 1"},
        {{"contact", "add", "nope", "KEY"}, "'nope' for '<IDENTITY>': invalid IdentityId identifier: invalid character: found `n` at 1"},
        {{"decide", kId + " "}, "for '<IDENTITY>': invalid IdentityId identifier: "},
        {{"bundle", "export", "o", "--expires-in", "-60"},
         "a value is required for '--expires-in <EXPIRES_IN>' but none was supplied"},
        {{"--passphrase", "-x", "identity", "show"}, "a value is required for '--passphrase <PASSPHRASE>'"},
        {{"bundle", "export", "-60"}, "unexpected argument '-6' found"},
        {{"bundle", "export", "o", "--expires-in=9223372036854775808"},
         "invalid value '9223372036854775808' for '--expires-in <EXPIRES_IN>': number too large to fit in target type"},
        {{"bundle", "export", "o", "--expires-in=18446744073709551615"}, "number too large to fit in target type"},
        {{"bundle", "export", "o", "--expires-in=-9223372036854775809"}, "number too small to fit in target type"},
        {{"bundle", "export", "o", "--expires-in=+"}, "invalid digit found in string"},
        {{"bundle", "export", "o", "--expires-in=-"}, "invalid digit found in string"},
        {{"bundle", "export", "o", "--expires-in= 5"}, "invalid digit found in string"},
        {{"bundle", "export", "o", "--expires-in=0x10"}, "invalid digit found in string"},
        {{"bundle", "export", "o", "--expires-in=1e3"}, "invalid digit found in string"},
        {{"bundle", "export", "o", "--expires-in="}, "cannot parse integer from empty string"},
        {{"contact", "add", kId, "key\xff"}, "invalid UTF-8 was detected"},
        {{"--passphrase", "pw\xc3", "identity", "show"}, "invalid UTF-8 was detected"},
        {{"contact", "revoke", kId, "--reason", "\xed\xa0\x80"}, "invalid UTF-8 was detected"},
        {{"contact", "--version"}, "--version"},
        {{"identity", "show", "-V"}, "-V"},
        {{"contact", "list", "extra"}, "extra"},
        {{"contact", "add", kId}, "SIGNING_KEY"},
        {{"contact", "list", "--bogus"}, "--bogus"},
        {{"contact", "list", "--json=true"}, "unexpected value 'true' for '--json' found; no more were expected"},
        {{"--yes=", "contact", "list"}, "unexpected value '' for '--yes' found"},
        {{"contact", "verify", kId, "KEY", "--matched=false"}, "unexpected value 'false' for '--matched'"},
        {{"bogus"}, "bogus"},
        {{"--json"}, "'brivanholtctl' requires a subcommand but one was not provided"},
        {{"contact", "--json"}, "'brivanholtctl contact' requires a subcommand"},
        {{"help", "contact", "bogus"}, "unrecognized subcommand 'bogus'"},
        {{"--json=false", "contact", "list"}, "json"},
        // After "--" every word is a value, never an option.
        {{"contact", "list", "--", "--json"}, "unexpected argument '--json' found"},
        {{"identity", "show", "--", "--passphrase=x"}, "unexpected argument '--passphrase=x' found"},
        {{"contact", "add", kId, "KEY", "--", "--store=x"}, "unexpected argument '--store=x' found"},
        {{"contact", "add", kId, "--", "-K", "--yes"}, "unexpected argument '--yes' found"},
        // The first word that does not fit is named, not the last.
        {{"identity", "show", "contact", "list"}, "unexpected argument 'contact' found"},
        {{"contact", "add", kId, "KEY", "extra1", "extra2"}, "unexpected argument 'extra1' found"},
    };
    // Uses find rather than equality, so a row may give only the part of the message that tells
    // the cases apart.
    for (const auto& c : cases) {
        ParseExit exit = parse_exit(c.args);
        EXPECT_EQ(exit.status, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(exit.out, "");
        // The words and the full standard error are printed on failure so a wording change is easy
        // to see.
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << testing::PrintToString(c.args) << "\n" << exit.err;
        EXPECT_TRUE(exit.err.starts_with("error: ")) << exit.err;
    }
}

// A word that is not valid UTF-8 is quoted with the replacement character U+FFFD, whose three
// bytes are in replacement, never with the raw bytes.
TEST(ParseCli, UsageErrorsShowBytesThatAreNotUtf8AsReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        Args args;
        std::string message;
    } cases[] = {
        {{"contact", "list", "extra\xff"}, "error: unexpected argument 'extra" + replacement + "' found\n"},
        {{"contact", "list", "--b\xff" "gus"}, "unexpected argument '--b" + replacement + "gus' found"},
        {{"contact", "list", "--", "--js\xff" "on"}, "unexpected argument '--js" + replacement + "on' found"},
        {{"contact", "list", "--json=\xff\xfe"}, "unexpected value '" + replacement + replacement + "' for '--json'"},
        // One replacement for a cut-off sequence, one for each byte that cannot start one.
        {{"help", "contact", "b\xe2\x82x"}, "unrecognized subcommand 'b" + replacement + "x'"},
        {{"identity", "show", "\xc0\xaf"}, "unexpected argument '" + replacement + replacement + "' found"},
    };
    for (const auto& c : cases) {
        ParseExit exit = parse_exit(c.args);
        EXPECT_EQ(exit.status, 2) << testing::PrintToString(c.args);
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << testing::PrintToString(c.args) << "\n" << exit.err;
    }
}

// A usage error stays one line that cannot drive the terminal: control
// characters in a quoted word are escaped, a tab stays as it is.
TEST(ParseCli, UsageErrorsEscapeControlCharactersButTab) {
    const struct {
        Args args;
        std::string err;
    } cases[] = {
        {{"contact", "list", "ex\ttra"}, "error: unexpected argument 'ex\ttra' found\n"},
        {{"contact", "list", "a\nb\x1b[2K\r"}, "error: unexpected argument 'a\\u{a}b\\u{1b}[2K\\u{d}' found\n"},
        {{"contact", "list", "\xc2\x9b\x7f"}, "error: unexpected argument '\\u{9b}\\u{7f}' found\n"},
    };
    for (const auto& c : cases) {
        const ParseExit exit = parse_exit(c.args);
        EXPECT_EQ(exit.status, 2);
        // The whole standard error is compared: the message line, a blank line, then the hint to
        // try --help.
        EXPECT_EQ(exit.err, c.err + "\nFor more information, try '--help'.\n");
    }
}

// A contact id that fails to parse gets the bare id error, without the "invalid IdentityId
// identifier" wording that identity arguments carry.
TEST(ParseCli, BareRecordIdMessageHasNoIdentityPrefix) {
    ParseExit exit = parse_exit({"contact", "verify", "nope", "KEY"});
    EXPECT_EQ(exit.err.find("IdentityId"), std::string::npos) << exit.err;
}

// With no words, or a group word alone, the level's help goes to standard error with status 2. An
// explicit --help instead goes to standard output with status 0.
TEST(ParseCli, CommandWithoutArgumentsShowsItsHelpOnStandardError) {
    ParseExit program = parse_exit({});
    EXPECT_EQ(program.status, 2);
    EXPECT_EQ(program.out, "");
    EXPECT_TRUE(program.err.starts_with("Brivanholt local trust store\n")) << program.err;

    ParseExit contact = parse_exit({"contact"});
    EXPECT_EQ(contact.status, 2);
    EXPECT_TRUE(contact.err.starts_with("Manage contacts and their verification\n")) << contact.err;
    EXPECT_NE(contact.err.find("review-key-change"), std::string::npos);
}

// Version and help are reported through ParseExit, not a Cli, yet they are not errors: status 0
// and empty standard error.
TEST(ParseCli, HelpAndVersionGoToStandardOutputWithStatusZero) {
    ParseExit version = parse_exit({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "brivanholtctl 0.1.0\n");
    EXPECT_EQ(parse_exit({"-V"}).out, "brivanholtctl 0.1.0\n");

    ParseExit help = parse_exit({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    const std::string& text = help.out;
    auto identity = text.find("identity "), contact = text.find("contact "), bundle = text.find("bundle "),
         decide = text.find("decide ");
    // Only decide is asserted present. A missing earlier name yields npos, which is larger than
    // any position, so one of the EXPECT_LT checks below fails anyway.
    ASSERT_NE(decide, std::string::npos) << text;
    EXPECT_LT(identity, contact);
    EXPECT_LT(contact, bundle);
    EXPECT_LT(bundle, decide);
    EXPECT_NE(text.find("[default: brivanholt.store]"), std::string::npos) << text;
    EXPECT_NE(text.find("BRIVANHOLT_PASSPHRASE]"), std::string::npos) << text;

    // Help of a subcommand, reached three ways, lists its own arguments.
    const std::string verify_help = parse_exit({"contact", "verify", "-h"}).out;
    EXPECT_NE(verify_help.find("Record a verification ceremony result for a contact"), std::string::npos);
    EXPECT_NE(verify_help.find("--method <METHOD>"), std::string::npos) << verify_help;
    EXPECT_NE(verify_help.find("[default: safety-number]"), std::string::npos) << verify_help;
    EXPECT_NE(verify_help.find("--store <STORE>"), std::string::npos) << verify_help;
    // "help contact verify", "contact help verify" and "contact verify -h" must give identical
    // text.
    EXPECT_EQ(parse_exit({"help", "contact", "verify"}).out, verify_help);
    EXPECT_EQ(parse_exit({"contact", "help", "verify"}).out, verify_help);
    EXPECT_EQ(parse_exit({"help"}).out, help.out);
    EXPECT_EQ(parse_exit({"bundle", "help"}).out, parse_exit({"bundle", "--help"}).out);
}

// A passphrase is supplied from the environment here, yet help may only name the variable in its
// [env: ...] note, never show the value.
TEST(ParseCli, HelpNeverShowsThePassphraseValue) {
    auto help = parse_cli({"--help"}, passphrase("secret-from-env"));
    ASSERT_FALSE(help.has_value());
    EXPECT_EQ(help.error().out.find("secret-from-env"), std::string::npos);
}

}  // namespace
}  // namespace brivanholtctl
