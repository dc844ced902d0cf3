// contact add, verify, safety-number and list as a user runs them, on real
// stores made with identity create.
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "brivanholt/safety/safety.hpp"
#include "selvarind/json/writer.hpp"
#include "tests/e2e/store_cli.hpp"

namespace brivanholtctl::e2e {
namespace {

namespace json = selvarind::json;
using brivanholt::contracts::ContactTrustState;

// Sixty-four hex characters, so it passes the length check, but validation rejects it as an
// ed25519 key that cannot be decompressed, as the expected messages below show.
const std::string kNotAPoint = "02" + std::string(62, '0');

using ContactTest = StoreCliTest;

TEST_F(ContactTest, AddListAndVerifyContacts) {
    const std::string identity = create_store();
    // On a fresh store the text list is a lone newline and the JSON list is an empty array.
    const RunResult empty_text = cli({"contact", "list"});
    EXPECT_EQ(empty_text.status, 0) << empty_text;
    EXPECT_EQ(empty_text.out, "\n");
    EXPECT_EQ(cli({"contact", "list", "--json"}).out, "[]\n");

    // The same identity twice (here the owner's own) gives two contacts.
    const std::string key = public_key_hex(7);
    const RunResult added = cli({"contact", "add", identity, key});
    ASSERT_EQ(added.status, 0) << added;
    std::smatch m;
    // The text reply carries the new contact's id, which the regex captures into m[1].
    ASSERT_TRUE(std::regex_match(added.out, m,
                                 std::regex("added contact ([0-9a-f-]{36}) \\(unverified \u2014 run a ceremony "
                                            "to trust\\)\n")))
        << added;
    std::string first = m[1];
    const RunResult added_json = cli({"--json", "contact", "add", identity, key});
    std::string second = member(added_json, "contact");
    // The exact match also fixes the JSON key order: contact first, then state.
    EXPECT_EQ(added_json.out, R"({"contact":")" + second + R"(","state":"unverified"})" "\n");
    // Adding the same identity with the same key twice still gives two different contact ids.
    ASSERT_NE(first, second);
    // Lists print in contact-id order, so the swap makes first and second match the printed order.
    if (second < first) std::swap(first, second);  // list order

    // The text list shows only the identity's first eight characters followed by an ellipsis. For
    // example, "01234567-89ab-..." would print as "01234567…".
    const std::string redacted = identity.substr(0, 8) + "\u2026";
    EXPECT_EQ(cli({"contact", "list"}).out, first + "  Unverified  identity " + redacted + "\n" + second +
                                                "  Unverified  identity " + redacted + "\n");
    // verified_at is spliced in as raw JSON, so the unquoted null and a quoted timestamp both fit.
    const auto listed = [&](const std::string& id, const std::string& state, const std::string& verified_at) {
        return R"({"contact":")" + id + R"(","identity":")" + identity + R"(","trust_state":")" + state +
               R"(","verified_at":)" + verified_at + "}";
    };
    EXPECT_EQ(cli({"contact", "list", "--json"}).out,
              "[" + listed(first, "Unverified", "null") + "," + listed(second, "Unverified", "null") + "]\n");

    // The store keeps a fresh key id per contact, not the key itself.
    const CliState state = load();
    ASSERT_EQ(state.graph.contacts.size(), 2u);
    const auto& one = state.graph.contacts.begin()->second.identity;
    const auto& two = state.graph.contacts.rbegin()->second.identity;
    // Both contacts hold a key id, and the ids differ even though the same key was given twice.
    EXPECT_TRUE(one.public_signing_key && two.public_signing_key);
    EXPECT_NE(one.public_signing_key, two.public_signing_key);
    EXPECT_EQ(one.identity_kind, selvarind::identity::IdentityKind::contact);
    EXPECT_EQ(one.trust_source, selvarind::identity::TrustSource::self_asserted);
    // A newly added contact has no exchange key, no encrypted display name and no revocation time.
    EXPECT_FALSE(one.public_exchange_key || one.display_name_encrypted || one.revoked_at);

    const RunResult matched = cli({"contact", "verify", first, key, "--method", "fingerprint", "--matched"});
    EXPECT_EQ(matched.out, "ceremony recorded \u2014 contact is now Trusted\n") << matched;
    const RunResult mismatched = cli({"--json", "contact", "verify", second, key});
    EXPECT_EQ(mismatched.out, R"({"contact":")" + second + R"(","state":"Restricted"})" "\n") << mismatched;

    const RunResult after = cli({"contact", "list", "--json"});
    // A regex is needed because the timestamp varies. Only the matched contact gets one: a UTC
    // time to the second, while the Restricted contact keeps null.
    EXPECT_TRUE(std::regex_match(
        after.out, std::regex(R"(\[\{"contact":")" + first + R"(","identity":")" + identity +
                              R"(","trust_state":"Trusted","verified_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\},)" +
                              R"(\{"contact":")" + second + R"(","identity":")" + identity +
                              R"(","trust_state":"Restricted","verified_at":null\}\]\n)")))
        << after;
}

// Failures print one error line, nothing on standard output, and leave the
// store as it was. The store holds one contact, revoked.
TEST_F(ContactTest, RefusalsLeaveTheStoreUntouched) {
    const std::string identity = create_store();
    const std::string key = public_key_hex(9);
    const std::string contact = add_contact(identity, key);
    CliState state = load();
    ASSERT_EQ(state.graph.contacts.size(), 1u);
    // The revoked state is written straight into the saved store, not through the CLI, so the
    // refusal for a terminal state can be tested.
    state.graph.contacts.begin()->second.trust_state = ContactTrustState::revoked;
    save(state);
    // The raw bytes are taken as a baseline so that any rewrite by a refused command, even one
    // that keeps the same content, is caught.
    const std::string before = file_bytes(dir() / "brivanholt.store");
    // A well-formed id that names no contact in this store.
    const std::string unknown = "00000000-0000-4000-8000-000000000001";

    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Method names must match exactly, including case and blanks. For an unknown contact,
    // safety-number fails before its keys are read, so "bad" is never reported. A "0x" prefix
    // keeps 64 characters but gives the same error as a short key.
    const std::vector<Case> cases{
        {{"contact", "verify", contact, key, "--method", "QR", "--matched"}, "unknown method QR"},
        {{"contact", "verify", contact, key, "--method", " qr "}, "unknown method  qr "},
        {{"--json", "contact", "verify", contact, kNotAPoint, "--method", "QR"},
         "validation failed: invalid ed25519 public key: signature error: Cannot decompress Edwards point"},
        {{"contact", "verify", contact, key.substr(1)}, "expected a 64-character hex key"},
        {{"contact", "verify", unknown, key, "--matched"}, "unknown contact " + unknown},
        {{"contact", "verify", contact, key, "--matched"}, "contact is in terminal state Revoked and cannot change"},
        {{"contact", "add", identity, kNotAPoint},
         "validation failed: invalid ed25519 public key: signature error: Cannot decompress Edwards point"},
        {{"contact", "safety-number", unknown, "bad", "bad"}, "unknown contact " + unknown},
        {{"contact", "safety-number", contact, key, "0x" + key.substr(2)}, "expected a 64-character hex key"},
    };
    for (const Case& c : cases) {
        const RunResult r = cli(c.args);
        // Refusals by a valid command exit with 1, unlike usage errors, which exit with 2.
        EXPECT_EQ(r.status, 1) << c.args[1] << " " << c.error << "\n" << r;
        EXPECT_EQ(r.err, "error: " + c.error + "\n") << r;
        EXPECT_EQ(r.out, "");
    }

    // The passphrase is checked before the arguments.
    const RunResult wrong = run_with("wrong", {"contact", "add", identity, "not a key"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "error: wrong passphrase or corrupted store\n");

    EXPECT_EQ(file_bytes(dir() / "brivanholt.store"), before);
    // Nothing besides the store file appears in the directory.
    EXPECT_EQ(entries(), std::vector<std::string>{"brivanholt.store"});

    // A revoked contact still has a safety number.
    const RunResult number = cli({"contact", "safety-number", contact, key, key});
    // Status 0 even though the contact is in a terminal state.
    EXPECT_EQ(number.status, 0) << number;
}

// Two operators, each holding the other as a contact, derive the same number.
TEST_F(ContactTest, SafetyNumberIsTheSameOnBothSides) {
    create_store("a.store");
    create_store("b.store");
    const CliState a = load("a.store");
    const CliState b = load("b.store");
    // The signing public key is derived from the owner seed that the store keeps.
    const auto public_key = [](const CliState& s) {
        return selvarind::crypto::SigningKey::from_bytes(s.owner_seed).verifying_key_bytes();
    };
    const std::string at_a = add_contact(b.owner_identity.to_string(), hex(public_key(b)), "a.store");
    const std::string at_b = add_contact(a.owner_identity.to_string(), hex(public_key(a)), "b.store");

    const brivanholt::safety::SafetyParty party_a{a.owner_identity, public_key(a), a.owner_exchange_public};
    const brivanholt::safety::SafetyParty party_b{b.owner_identity, public_key(b), b.owner_exchange_public};
    // from_a passes no --context, so the CLI must default to this same context string for the
    // outputs to match.
    const auto expected = brivanholt::safety::derive_safety_number(party_a, party_b, "orvenmast/pairing");
    ASSERT_TRUE(expected.has_value());

    const RunResult from_a = cli({"--store", "a.store", "--json", "contact", "safety-number", at_a,
                                  hex(public_key(b)), hex(b.owner_exchange_public)});
    // The JSON output must equal the library's own compact serialization of the expected result.
    EXPECT_EQ(from_a.out, json::write_compact(selvarind::json::to_value(*expected)) + "\n") << from_a;

    // Keys in upper case with surrounding blanks decode to the same bytes.
    std::string upper = hex(public_key(a));
    // The cast to unsigned char keeps toupper defined for bytes with the high bit set.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const RunResult from_b = cli({"--store", "b.store", "contact", "safety-number", at_b, " " + upper + "\n",
                                  hex(a.owner_exchange_public)});
    EXPECT_EQ(from_b.out, "safety number (v1):\n" + expected->display + "\nshort fingerprint: " +
                              expected->short_fingerprint + "\n")
        << from_b;

    // The context is bound in, the empty one included.
    const auto bare = brivanholt::safety::derive_safety_number(party_a, party_b, "");
    ASSERT_TRUE(bare.has_value());
    // This guard makes the next check meaningful: an empty context must give a different number
    // from the default one.
    ASSERT_NE(bare->digits, expected->digits);
    // An explicit empty --context is bound in as an empty string and is not treated as absent.
    const RunResult with_empty = cli({"--store", "a.store", "contact", "safety-number", at_a, hex(public_key(b)),
                                      hex(b.owner_exchange_public), "--context", ""});
    EXPECT_EQ(with_empty.out, "safety number (v1):\n" + bare->display + "\nshort fingerprint: " +
                                  bare->short_fingerprint + "\n")
        << with_empty;
}

}  // namespace
}  // namespace brivanholtctl::e2e
