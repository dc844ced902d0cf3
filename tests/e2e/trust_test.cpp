// decide, contact revoke and contact review-key-change as a user runs them, on
// real stores; the key changes, which no command makes, are written into the
// store through the library.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "selvarind/crypto/canonical.hpp"
#include "tests/e2e/store_cli.hpp"

namespace brivanholtctl::e2e {
namespace {

using namespace brivanholt::contracts;

// The decide output shows only the first eight hex digits of this id, as in
// "IdentityId(3f2a9c01…)", so the expected strings below depend on its prefix.
const std::string kIdentity = "3f2a9c01-5b6d-4e7f-8091-a2b3c4d5e6f7";
// A second identity: decide meets it with no contact behind it, and the revocation test gives it
// the bystander contact.
const std::string kOther = "0badc0de-0000-4000-8000-000000000001";
const std::string kStore = "brivanholt.store";

// Each helper checks the command's output and also whether the store file changed, so a test
// catches both a missed write and an unwanted one.
class TrustTest : public StoreCliTest {
protected:
    // A refusal: status 1, the message on standard error, nothing printed,
    // and the store file as it was.
    void expect_refused(const std::vector<std::string>& args, const std::string& message,
                        const std::string& passphrase = kStorePass) const {
        // Taken before the run and compared byte for byte after, so a refusal that still rewrote
        // the store fails here.
        const std::string before = file_bytes(dir() / kStore);
        const RunResult r = run_with(passphrase, args);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.err, "error: " + message + "\n") << r;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(file_bytes(dir() / kStore), before);
        // Exactly the lock file and the store must remain: a refused command leaves no temporary
        // file and no other entry beside them.
        EXPECT_EQ(entries(), (std::vector<std::string>{"brivanholt.lock", kStore}));
    }

    void expect_output(const std::vector<std::string>& args, const std::string& out) const {
        const std::string before = file_bytes(dir() / kStore);
        const RunResult r = cli(args);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.out, out + "\n") << r;
        EXPECT_EQ(r.err, "");
        // Only the commands that change trust rewrite the store.
        const bool changes = std::ranges::find(args, "decide") == args.end();
        // Any command without "decide" among its words counts as changing, so revoke and review
        // must rewrite the file and decide must leave it untouched.
        EXPECT_EQ(file_bytes(dir() / kStore) != before, changes) << r;
    }
};

// Builds the compact JSON with its keys in alphabetical order; an empty reason drops the member,
// e.g. ("allow", "", "low") gives {"decision":"allow","risk":"low","subject":"3f2a9c01-…"}.
std::string decision_json(const std::string& decision, const std::string& reason, const std::string& risk) {
    const std::string reason_member = reason.empty() ? "" : R"("reason":")" + reason + R"(",)";
    return R"({"decision":")" + decision + R"(",)" + reason_member + R"("risk":")" + risk + R"(","subject":")" +
           kIdentity + R"("})";
}

// One contact taken through its states: unverified it is allowed only at low risk, once verified
// as matched it is allowed at high, and once revoked it is denied even at low.
TEST_F(TrustTest, DecideBeforeAndAfterVerificationAndRevocation) {
    create_store();
    const std::string key = public_key_hex(5);
    const std::string contact = add_contact(kIdentity, key);

    expect_output({"decide", kIdentity, "--risk", "low"}, "Allow { subject: IdentityId(3f2a9c01\u2026), risk: Low }");
    expect_output({"decide", kIdentity, "--risk", "low", "--json"}, decision_json("allow", "", "low"));
    // With no --risk the decision is made at standard risk, as the "risk: Standard" in the output
    // shows.
    expect_output({"decide", kIdentity},
                  "Deny { subject: IdentityId(3f2a9c01\u2026), risk: Standard, reason: NotVerified }");
    expect_output({"decide", kIdentity, "--json"}, decision_json("deny", "not_verified", "standard"));
    expect_output({"decide", kIdentity, "--risk", "high"},
                  "Deny { subject: IdentityId(3f2a9c01\u2026), risk: High, reason: NotVerified }");
    // --json given before the subcommand gives the same output as after it.
    expect_output({"--json", "decide", kIdentity, "--risk", "high"}, decision_json("deny", "not_verified", "high"));

    ASSERT_EQ(cli({"contact", "verify", contact, key, "--matched"}).status, 0);
    expect_output({"decide", kIdentity, "--risk", "high"},
                  "Allow { subject: IdentityId(3f2a9c01\u2026), risk: High }");
    expect_output({"decide", kIdentity, "--risk", "standard", "--json"}, decision_json("allow", "", "standard"));

    // Revocation needs --yes; without it the store stays byte-identical.
    expect_refused({"contact", "revoke", contact}, "revocation is terminal \u2014 re-run with --yes to confirm");

    expect_output({"contact", "revoke", contact, "--yes"},
                  "revoked " + kIdentity + " \u2014 terminal, propagates via bundles");
    // The revocation is stored with the default reason and the owner as its author, signed over
    // the canonical bytes of RevocationSignable by the key derived from the owner's seed.
    const CliState state = load();
    ASSERT_EQ(state.graph.revocations.size(), 1u);
    const RevocationRecord& revocation = state.graph.revocations.begin()->second;
    EXPECT_EQ(revocation.subject_type, RevocationSubject::identity);
    EXPECT_EQ(revocation.subject_id, kIdentity);
    EXPECT_EQ(revocation.reason, "operator revocation");
    EXPECT_EQ(revocation.created_by, state.owner_identity);
    const auto owner = selvarind::crypto::SigningKey::from_bytes(state.owner_seed).verifying_key();
    const auto signed_bytes = selvarind::crypto::canonical::to_canonical_bytes(RevocationSignable{revocation});
    ASSERT_TRUE(signed_bytes);
    EXPECT_TRUE(owner.verify_bytes(*signed_bytes, revocation.signature));
    // Revoking stamps the contact with the revocation's own creation time.
    EXPECT_EQ(state.graph.contacts.at(*ContactId::parse(contact)).updated_at, revocation.created_at);

    expect_output({"decide", kIdentity, "--risk", "low", "--json"}, decision_json("deny", "revoked", "low"));
    // Revoked is terminal: even a matching verification is refused afterwards.
    expect_refused({"contact", "verify", contact, key, "--matched"},
                   "contact is in terminal state Revoked and cannot change");
}

TEST_F(TrustTest, DecideRefusesUnknownRiskWordsAndDeniesUnknownIdentities) {
    create_store();
    expect_output({"decide", kOther, "--risk", "high"},
                  "Deny { subject: IdentityId(0badc0de\u2026), risk: High, reason: UnknownIdentity }");
    // Risk words match exactly: uppercase, capitalised, padded or empty words are all refused and
    // echoed back as given.
    for (const std::string word : {"STANDARD", "Low", " low", "high ", ""}) {
        expect_refused({"decide", kIdentity, "--risk", word}, "risk must be low|standard|high, got " + word);
    }
    // With a wrong passphrase the bad risk word goes unreported, so the store is opened before the
    // word is checked.
    expect_refused({"decide", kIdentity, "--risk", "bogus"}, "wrong passphrase or corrupted store", "wrong");
}

TEST_F(TrustTest, RevocationReachesEveryContactOfTheIdentity) {
    create_store();
    const std::string first = add_contact(kIdentity, public_key_hex(5));
    const std::string second = add_contact(kIdentity, public_key_hex(6));
    const std::string bystander = add_contact(kOther, public_key_hex(7));
    // A well-formed contact id that no contact in the store has.
    const std::string unknown = "00000000-0000-4000-8000-000000000009";

    // The passphrase comes before the confirmation, the confirmation before the lookup.
    expect_refused({"contact", "revoke", unknown}, "wrong passphrase or corrupted store", "wrong");
    expect_refused({"contact", "revoke", unknown}, "revocation is terminal \u2014 re-run with --yes to confirm");
    // Only with --yes does the command reach the lookup and report the unknown contact.
    expect_refused({"contact", "revoke", unknown, "--yes"}, "unknown contact " + unknown);
    expect_refused({"contact", "revoke", first, "--yes"}, "wrong passphrase or corrupted store", "wrong");

    expect_output({"--json", "contact", "revoke", second, "--yes"},
                  R"({"contact":")" + second + R"(","revoked_identity":")" + kIdentity + R"("})");
    // An empty --reason is stored as empty rather than replaced by the default, which is why the
    // sorted reasons hold both "" and "operator revocation".
    expect_output({"contact", "revoke", first, "--yes", "--reason", ""},
                  "revoked " + kIdentity + " \u2014 terminal, propagates via bundles");

    const CliState state = load();
    for (const std::string& id : {first, second}) {
        EXPECT_EQ(state.graph.contacts.at(*ContactId::parse(id)).trust_state, ContactTrustState::revoked);
    }
    // The contact of another identity keeps its unverified state through both revocations.
    EXPECT_EQ(state.graph.contacts.at(*ContactId::parse(bystander)).trust_state, ContactTrustState::unverified);
    std::vector<std::string> reasons;
    for (const auto& [id, revocation] : state.graph.revocations) {
        EXPECT_EQ(revocation.subject_id, kIdentity);
        reasons.push_back(revocation.reason);
    }
    // Sorted because the revocations come out in the map's key order, not in the order they were
    // made.
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (std::vector<std::string>{"", "operator revocation"}));
}

TEST_F(TrustTest, ReviewKeyChangesHeldInTheStore) {
    create_store();
    const std::string contact = add_contact(kIdentity, public_key_hex(5));
    const ContactId contact_id = *ContactId::parse(contact);
    // The orphan change points at a contact id that is not in the store, so reviewing it fails at
    // the contact lookup.
    const std::string orphan = "cccccccc-0000-4000-8000-000000000003";
    const std::string missing = "dddddddd-0000-4000-8000-000000000004";
    // One review to run: the key change id, the words after --yes, the expected output and the
    // contact's trust state afterwards.
    struct Review {
        std::string id;
        std::vector<std::string> args;
        std::string out;
        ContactTrustState after;
    };
    const std::string a = "aaaaaaaa-0000-4000-8000-000000000001";
    const std::string b = "bbbbbbbb-0000-4000-8000-000000000002";
    const std::string c = "aaaaaaaa-0000-4000-8000-000000000003";
    const std::string d = "bbbbbbbb-0000-4000-8000-000000000004";
    const std::string restore = " \u2014 re-verify to restore trust";
    const std::vector<Review> reviews{
        {a, {"accept"}, "key change " + a + " Accepted" + restore, ContactTrustState::unverified},
        {b, {"reject"}, "key change " + b + " Rejected" + restore, ContactTrustState::restricted},
        {c, {"accept", "--json"}, R"({"decision":"Accepted","review":")" + c + R"("})", ContactTrustState::unverified},
        {d, {"--json", "reject"}, R"({"decision":"Rejected","review":")" + d + R"("})", ContactTrustState::restricted},
    };
    // No command makes key changes, so they are written straight into the loaded state and saved
    // through the library.
    CliState state = load();
    for (const std::string& id : {a, b, c, d, orphan}) {
        KeyChangeRecord change;
        change.key_change_id = *KeyChangeId::parse(id);
        change.contact_id = id == orphan ? *ContactId::parse(missing) : contact_id;
        // Each new fingerprint is the hash of the change's own id, so after an accept the
        // contact's verified fingerprint shows which change was applied.
        change.new_fingerprint = selvarind::crypto::hash::blake3_hash(std::string_view(id));
        state.graph.key_changes[change.key_change_id] = change;
    }
    save(state);

    const std::string confirm = "reviewing a key change alters trust \u2014 re-run with --yes to confirm";
    // A wrong passphrase is reported before anything else, even for a review id that does not
    // exist.
    expect_refused({"contact", "review-key-change", missing, "Accept"}, "wrong passphrase or corrupted store", "wrong");
    expect_refused({"contact", "review-key-change", a, "accept"}, confirm);
    // The confirmation comes before the lookup: a missing review id still only asks for --yes.
    expect_refused({"contact", "review-key-change", missing, "Accept"}, confirm);
    // Decisions are matched exactly in lowercase; the capitalised, padded, past-tense and empty
    // words are all refused.
    for (const std::string word : {"Accept", "STANDARD", "accept ", "accepted", ""}) {
        expect_refused({"contact", "review-key-change", a, word, "--yes"},
                       "decision must be accept|reject, got " + word);
    }
    expect_refused({"contact", "review-key-change", missing, "accept", "--yes"},
                   "no key change is pending under review id " + missing);
    // The decision is written before the contact is looked for, but a failed
    // review is not saved: the same change fails the same way again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        expect_refused({"contact", "review-key-change", orphan, "reject", "--yes"}, "unknown contact " + missing);
    }

    // Every review runs against the same contact: accept leaves it unverified with the new
    // fingerprint, reject restricts it, and a second review of the same id is refused as no longer
    // pending.
    for (const Review& review : reviews) {
        std::vector<std::string> args{"contact", "review-key-change", review.id, "--yes"};
        args.insert(args.end(), review.args.begin(), review.args.end());
        expect_output(args, review.out);
        const CliState after = load();
        const ContactRecord& changed = after.graph.contacts.at(contact_id);
        EXPECT_EQ(changed.trust_state, review.after) << review.id;
        if (review.after == ContactTrustState::unverified) {
            EXPECT_EQ(changed.verified_signing_fingerprint,
                      selvarind::crypto::hash::blake3_hash(std::string_view(review.id)));
        }
        expect_refused({"contact", "review-key-change", review.id, "accept", "--yes"},
                       "no key change is pending under review id " + review.id);
    }
    // The orphan's two failed reviews were never saved, so its decision is still unset.
    EXPECT_FALSE(load().graph.key_changes.at(*KeyChangeId::parse(orphan)).decision);
    // The last review rejected a change, so the contact ends restricted and decide denies it even
    // at low risk.
    expect_output({"--json", "decide", kIdentity, "--risk", "low"}, decision_json("deny", "restricted", "low"));
}

}  // namespace
}  // namespace brivanholtctl::e2e
