// bundle export and bundle import as users run them, between real stores;
// bundles that no export makes (another version, a forged revocation, an
// expiry in the past) are signed with the exporter's key through the library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "brivanholt/bundle/bundle.hpp"
#include "selvarind/crypto/canonical.hpp"
#include "tests/e2e/store_cli.hpp"

namespace brivanholtctl::e2e {
namespace {

namespace fs = std::filesystem;
namespace json = selvarind::json;
using namespace brivanholt::contracts;
using brivanholt::bundle::Bundle;
using brivanholt::bundle::BundlePayload;
using selvarind::crypto::SigningKey;

const std::string kA = "a.store";
const std::string kB = "b.store";
const std::string kAlice = "3f2a9c01-5b6d-4e7f-8091-a2b3c4d5e6f7";
const std::string kBob = "0badc0de-0000-4000-8000-000000000001";
const std::string kTampered = "bundle signature invalid or bundle tampered";

class BundleTest : public StoreCliTest {
protected:
    RunResult on(const std::string& store, std::vector<std::string> args) const {
        args.insert(args.begin(), {"--store", store});
        return cli(args);
    }
    RunResult ok(const std::string& store, const std::vector<std::string>& args) const {
        const RunResult r = on(store, args);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.err, "") << r;
        return r;
    }

    // The store's public signing key, as its owner would hand it over.
    std::string public_key(const std::string& store) const {
        return to_hex(SigningKey::from_bytes(load(store).owner_seed).verifying_key_bytes());
    }

    Bundle read_bundle(const std::string& file) const {
        auto bundle = json::read_document<Bundle>(file_bytes(dir() / file));
        EXPECT_TRUE(bundle) << bundle.error().to_string();
        return bundle.value_or(Bundle{});
    }

    void write_file(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir() / name, std::ios::binary) << bytes;
    }

    // Stores A and B, A holding Alice and exporting to `file`; A's key.
    std::string a_exports_alice(const std::string& file) const {
        create_store(kA);
        create_store(kB);
        add_contact(kAlice, public_key_hex(5), kA);
        ok(kA, {"bundle", "export", file});
        return public_key(kA);
    }

    // A bundle of the store's graph signed with its owner's key, its payload
    // changed first; written pretty as export writes it.
    void write_signed(const std::string& store, const std::string& file,
                      const std::function<void(BundlePayload&)>& change,
                      std::optional<selvarind::contracts::Timestamp> expires_at = std::nullopt) const {
        const CliState state = load(store);
        const SigningKey key = SigningKey::from_bytes(state.owner_seed);
        const auto now = selvarind::contracts::Timestamp::now();
        auto exported = brivanholt::bundle::export_bundle(state.graph, state.owner_identity, state.owner_device, key,
                                                          KeyId::generate(), now, expires_at);
        ASSERT_TRUE(exported);
        BundlePayload payload = exported->payload;
        change(payload);
        auto bundle = Bundle::sign(payload, exported->key_id, key, now, expires_at, exported->associated_data,
                                   std::nullopt);
        ASSERT_TRUE(bundle);
        write_file(file, json::write_pretty(*bundle));
    }
};

// Every UUID of the text in upper case.
std::string upper_uuids(const std::string& text) {
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::string out = text;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), uuid); it != std::sregex_iterator(); ++it) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(it->length()); ++i) {
            char& c = out[static_cast<std::size_t>(it->position()) + i];
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

std::string imported(int contacts, int revocations) {
    return "imported: " + std::to_string(contacts) + " contacts added (all unverified), " +
           std::to_string(revocations) + " revocations applied, 0 introductions stored for review\n";
}

// Two operators: A's contacts and then A's revocation travel to B.
TEST_F(BundleTest, TwoStoresExchangeContactsAndARevocation) {
    create_store(kA);
    create_store(kB);
    const std::string alice = add_contact(kAlice, public_key_hex(5), kA);
    add_contact(kBob, public_key_hex(6), kA);
    const std::string a_key = public_key(kA);

    EXPECT_EQ(ok(kA, {"bundle", "export", "first.bundle"}).out,
              "exported signed bundle to first.bundle (2 identities, 0 revocations)\n");
    EXPECT_EQ(ok(kB, {"bundle", "import", "first.bundle", a_key, "--yes"}).out, imported(2, 0));
    const RunResult listed = ok(kB, {"contact", "list", "--json"});
    for (const std::string& identity : {kAlice, kBob}) {
        EXPECT_NE(listed.out.find(R"("identity":")" + identity + R"(","trust_state":"Unverified")"),
                  std::string::npos)
            << listed;
    }
    EXPECT_EQ(load(kB).graph.contacts.size(), 2u);

    ok(kA, {"contact", "revoke", alice, "--yes"});
    EXPECT_EQ(ok(kA, {"--json", "bundle", "export", "second.bundle"}).out,
              R"({"contacts":2,"file":"second.bundle","revocations":1})" "\n");
    EXPECT_EQ(ok(kB, {"--json", "bundle", "import", "second.bundle", a_key, "--yes"}).out,
              R"({"contacts_added":0,"introductions_stored":0,"revocations_applied":1,"revocations_needing_keys":[]})"
              "\n");
    EXPECT_EQ(ok(kB, {"decide", kAlice}).out,
              "Deny { subject: IdentityId(3f2a9c01\u2026), risk: Standard, reason: Revoked }\n");
    EXPECT_EQ(ok(kB, {"decide", kBob, "--risk", "low"}).out,
              "Allow { subject: IdentityId(0badc0de\u2026), risk: Low }\n");

    // Nothing new the second time; A's own export adds nothing to A, which
    // is saved all the same (a fresh salt changes every byte of the file).
    const CliState b_before = load(kB);
    EXPECT_EQ(ok(kB, {"bundle", "import", "second.bundle", a_key, "--yes"}).out, imported(0, 0));
    EXPECT_EQ(load(kB).graph, b_before.graph);
    const std::string a_before = file_bytes(dir() / kA);
    const CliState a_state = load(kA);
    EXPECT_EQ(ok(kA, {"bundle", "import", "second.bundle", a_key, "--yes"}).out, imported(0, 0));
    EXPECT_NE(file_bytes(dir() / kA), a_before);
    EXPECT_EQ(load(kA).graph, a_state.graph);
}

// The exact bytes: two-space indentation, one member per line, [] for an
// empty list, no expiry, no previous hash, no final line feed.
TEST_F(BundleTest, TheBundleFileByteForByte) {
    create_store(kA);
    const std::string contact = add_contact(kAlice, public_key_hex(5), kA);
    ok(kA, {"contact", "verify", contact, public_key_hex(5), "--matched"});
    ok(kA, {"contact", "revoke", contact, "--yes"});
    ok(kA, {"bundle", "export", "a.bundle"});

    const CliState state = load(kA);
    const Bundle bundle = read_bundle("a.bundle");
    const IdentityReference& identity = state.graph.contacts.begin()->second.identity;
    const CeremonyRecord& ceremony = state.graph.ceremonies.at(0);
    const RevocationRecord& revocation = state.graph.revocations.begin()->second;
    const auto q = [](const std::string& text) { return "\"" + text + "\""; };
    const std::string expected =
        "{\n"
        "  \"format_version\": 1,\n"
        "  \"envelope_id\": " + q(bundle.envelope_id.to_string()) + ",\n"
        "  \"key_id\": " + q(bundle.key_id.to_string()) + ",\n"
        "  \"created_at\": " + q(bundle.created_at.to_rfc3339()) + ",\n"
        "  \"associated_data\": [\n"
        "    \"brivanholt/trust-bundle/v1\"\n"
        "  ],\n"
        "  \"payload\": {\n"
        "    \"bundle_version\": 1,\n"
        "    \"exporting_identity\": " + q(state.owner_identity.to_string()) + ",\n"
        "    \"exporting_device\": " + q(state.owner_device.to_string()) + ",\n"
        "    \"identities\": [\n"
        "      {\n"
        "        \"identity_id\": \"" + kAlice + "\",\n"
        "        \"identity_kind\": \"contact\",\n"
        "        \"public_signing_key\": " + q(identity.public_signing_key->to_string()) + ",\n"
        "        \"verification_state\": \"revoked\",\n"
        "        \"trust_source\": \"user_confirmed\",\n"
        "        \"created_at\": " + q(identity.created_at.to_rfc3339()) + ",\n"
        "        \"updated_at\": " + q(identity.updated_at.to_rfc3339()) + "\n"
        "      }\n"
        "    ],\n"
        "    \"devices\": [],\n"
        "    \"ceremonies\": [\n"
        "      {\n"
        "        \"contract_version\": 1,\n"
        "        \"ceremony_id\": " + q(ceremony.ceremony_id.to_string()) + ",\n"
        "        \"local_identity\": \"00000000-0000-0000-0000-000000000000\",\n"
        "        \"remote_identity\": \"" + kAlice + "\",\n"
        "        \"method\": \"safety_number_comparison\",\n"
        "        \"result\": \"match\",\n"
        "        \"performed_at\": " + q(ceremony.performed_at.to_rfc3339()) + ",\n"
        "        \"notes_encrypted\": null,\n"
        "        \"evidence_hash\": " + q(ceremony.evidence_hash->to_string()) + "\n"
        "      }\n"
        "    ],\n"
        "    \"revocations\": [\n"
        "      {\n"
        "        \"contract_version\": 1,\n"
        "        \"revocation_id\": " + q(revocation.revocation_id.to_string()) + ",\n"
        "        \"subject_type\": \"identity\",\n"
        "        \"subject_id\": \"" + kAlice + "\",\n"
        "        \"reason\": \"operator revocation\",\n"
        "        \"created_by\": " + q(state.owner_identity.to_string()) + ",\n"
        "        \"created_at\": " + q(revocation.created_at.to_rfc3339()) + ",\n"
        "        \"expires_at\": null,\n"
        "        \"signature\": " + q(revocation.signature.to_hex()) + ",\n"
        "        \"metadata_encrypted\": null\n"
        "      }\n"
        "    ],\n"
        "    \"introductions\": []\n"
        "  },\n"
        "  \"signature\": " + q(bundle.signature.to_hex()) + "\n"
        "}";
    EXPECT_EQ(file_bytes(dir() / "a.bundle"), expected);
    EXPECT_TRUE(std::regex_match(bundle.created_at.to_rfc3339(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

// Any text of the same values opens: re-indented, members reordered (the
// generic value sorts them), unknown members at every depth, upper-case
// UUIDs, an instant written with another offset.
TEST_F(BundleTest, AnyTextFormOfTheSameBundleOpens) {
    const std::string key = a_exports_alice("a.bundle");
    const std::string text = file_bytes(dir() / "a.bundle");

    const std::string created = read_bundle("a.bundle").created_at.to_rfc3339();
    const auto plus_one_hour = selvarind::contracts::Timestamp::parse(created)->saturating_add_seconds(3600);
    std::string offset = plus_one_hour.to_rfc3339();
    offset.replace(offset.size() - 1, 1, ".000+01:00");

    const std::vector<std::pair<std::string, std::string>> variants{
        {"reindented", std::regex_replace(text, std::regex("\n +"), "\n\t\t ")},
        {"reordered", json::write_compact(*json::read_document<json::Value>(text)) + " \n"},
        {"unknown members", std::regex_replace(text, std::regex("\\{\n"), "{\"x-later\": {\"a\": [1, null]},\n")},
        {"upper-case ids", upper_uuids(text)},
        {"offset", std::regex_replace(text, std::regex("\"created_at\": \"" + created + "\",\n  \"assoc"),
                                      "\"created_at\": \"" + offset + "\",\n  \"assoc")},
    };
    for (const auto& [name, variant] : variants) {
        SCOPED_TRACE(name);
        EXPECT_NE(variant, text);
        write_file(name, variant);
        const RunResult r = on(kB, {"bundle", "import", name, key, "--yes"});
        EXPECT_EQ(r.status, 0) << r;
    }
    EXPECT_EQ(load(kB).graph.contacts.size(), 1u);
}

// Every way an import fails, each with its exact message, status 1, nothing
// printed, and B's store file untouched.
TEST_F(BundleTest, ImportFailures) {
    const std::string key = a_exports_alice("good.bundle");
    const std::string good = file_bytes(dir() / "good.bundle");
    const CliState a = load(kA);
    const auto now = selvarind::contracts::Timestamp::now();
    const auto edit = [&](const std::string& name, const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        write_file(name, text.replace(at, from.size(), to));
    };
    edit("context.bundle", "brivanholt/trust-bundle/v1", "brivanholt/trust-bundle/v2");
    edit("no-context.bundle", "  \"associated_data\": [\n    \"brivanholt/trust-bundle/v1\"\n  ],\n", "");
    edit("envelope-v2.bundle", "\"format_version\": 1", "\"format_version\": 2");
    edit("payload-v2-unsigned.bundle", "\"bundle_version\": 1", "\"bundle_version\": 2");
    edit("identity.bundle", "\"identity_kind\": \"contact\"", "\"identity_kind\": \"local_user\"");
    write_file("not-json.bundle", "{\n  \"format_version\": 1,\n  oops\n}");
    write_file("empty.bundle", "");
    write_signed(kA, "payload-v2.bundle", [](BundlePayload& p) { p.bundle_version = 2; });
    const auto expired_at = now.saturating_add_seconds(-1);
    write_signed(kA, "expired.bundle", [](BundlePayload&) {}, expired_at);
    write_signed(kA, "forged-revocation.bundle", [&](BundlePayload& p) {
        RevocationRecord forged;
        forged.revocation_id = RevocationId::generate();
        forged.subject_id = kAlice;
        forged.created_by = a.owner_identity;
        forged.created_at = now;
        const SigningKey stranger = SigningKey::from_bytes(std::array<std::uint8_t, 32>{9});
        forged.signature = *selvarind::crypto::canonical::sign_canonical(stranger, RevocationSignable{forged});
        p.revocations.push_back(forged);
    });
    write_file("huge.bundle", "");
    ASSERT_EQ(::truncate((dir() / "huge.bundle").c_str(), (off_t{1} << 30) + 1), 0);

    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string passphrase = kStorePass;
    };
    const std::string confirm =
        "importing a bundle adds contacts and applies revocations \u2014 re-run with --yes to confirm";
    const std::vector<Case> cases{
        {{"missing.bundle", "not a key"}, confirm},
        {{"good.bundle", key, "--yes"}, "wrong passphrase or corrupted store", "wrong"},
        {{"missing.bundle", "not a key"}, "wrong passphrase or corrupted store", "wrong"},
        {{"missing.bundle", "not a key", "--yes"}, "expected a 64-character hex key"},
        {{"missing.bundle", "02" + std::string(62, '0'), "--yes"},
         "validation failed: invalid ed25519 public key: signature error: Cannot decompress Edwards point"},
        {{"missing.bundle", key, "--yes"}, "No such file or directory (os error 2)"},
        {{".", key, "--yes"}, "Is a directory (os error 21)"},
        {{"huge.bundle", key, "--yes"}, "bundle file is larger than 1 GiB (1073741824 bytes)"},
        {{"not-json.bundle", key, "--yes"}, "key must be a string at line 3 column 3"},
        {{"empty.bundle", key, "--yes"}, "EOF while parsing a value at line 1 column 0"},
        {{"good.bundle", public_key_hex(5), "--yes"}, kTampered},
        {{"identity.bundle", key, "--yes"}, kTampered},
        {{"context.bundle", key, "--yes"}, kTampered},
        {{"no-context.bundle", key, "--yes"}, kTampered},
        {{"envelope-v2.bundle", key, "--yes"}, kTampered},
        {{"payload-v2-unsigned.bundle", key, "--yes"}, kTampered},
        {{"payload-v2.bundle", key, "--yes"}, "bundle format 2 is not supported (expected 1)"},
        {{"expired.bundle", key, "--yes"}, "bundle expired at " + expired_at.to_rfc3339()},
        {{"forged-revocation.bundle", key, "--yes"}, "graph: revocation signature invalid \u2014 record rejected"},
    };
    const std::string before = file_bytes(dir() / kB);
    for (const Case& c : cases) {
        std::vector<std::string> args{"--store", kB, "bundle", "import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_with(c.passphrase, args);
        EXPECT_EQ(r.status, 1) << c.args[0] << "\n" << r;
        EXPECT_EQ(r.err, "error: " + c.error + "\n") << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(file_bytes(dir() / kB), before) << c.args[0];
    }
    // The forged revocation came after A's identity was added in memory: not kept.
    EXPECT_TRUE(load(kB).graph.contacts.empty());
}

// A bundle signed with any key but B's own, naming B's identity as its
// exporter and carrying a revocation "by" B, is refused before B changes:
// taken, it would sit in B's store and break every export of B's.
TEST_F(BundleTest, OnlyTheStoresOwnKeySpeaksForItsIdentity) {
    create_store(kA);
    create_store(kB);
    add_contact(kAlice, public_key_hex(5), kB);
    const CliState b = load(kB);
    const SigningKey stranger = SigningKey::from_bytes(std::array<std::uint8_t, 32>{7});
    const auto now = selvarind::contracts::Timestamp::now();
    BundlePayload payload{1, b.owner_identity, b.owner_device, {}, {}, {}, {}, {}};
    RevocationRecord forged;
    forged.revocation_id = RevocationId::generate();
    forged.subject_id = kAlice;
    forged.created_by = b.owner_identity;
    forged.created_at = now;
    forged.signature = *selvarind::crypto::canonical::sign_canonical(stranger, RevocationSignable{forged});
    payload.revocations.push_back(forged);
    auto bundle = Bundle::sign(payload, KeyId::generate(), stranger, now, std::nullopt,
                               {std::string(brivanholt::bundle::kBundleContext)}, std::nullopt);
    ASSERT_TRUE(bundle);
    write_file("forged.bundle", json::write_pretty(*bundle));

    const std::string before = file_bytes(dir() / kB);
    const RunResult r = on(kB, {"bundle", "import", "forged.bundle", to_hex(stranger.verifying_key_bytes()), "--yes"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "error: bundle claims this store's own identity as its exporter but is signed with another key\n");
    EXPECT_EQ(file_bytes(dir() / kB), before);

    ok(kB, {"bundle", "export", "b.bundle"});
    EXPECT_EQ(ok(kA, {"bundle", "import", "b.bundle", public_key(kB), "--yes"}).out, imported(1, 0));
    EXPECT_EQ(ok(kB, {"decide", kAlice, "--risk", "low"}).out,
              "Allow { subject: IdentityId(3f2a9c01\u2026), risk: Low }\n");
}

// Text from a bundle that an error line quotes reaches the terminal as one
// line without control characters: a forged bundle cannot move the cursor,
// retitle the window or print a line of its own. Paths in text results too.
TEST_F(BundleTest, ErrorLinesQuotingAFileHoldNoControlCharacters) {
    const std::string key = a_exports_alice("good.bundle");
    const std::string good = file_bytes(dir() / "good.bundle");
    const struct {
        std::string from, to, shown;
    } cases[] = {
        {"\"identity_kind\": \"contact\"",
         "\"identity_kind\": \"\\r\\u001b]0;owned\\u0007\\u001b[2Kimported: 3 contacts added\\u001b[8m\"",
         "unknown variant `\\u{d}\\u{1b}]0;owned\\u{7}\\u{1b}[2Kimported: 3 contacts added\\u{1b}[8m`, expected one of"},
        {"\"exporting_identity\": \"", "\"exporting_identity\": \"\\u009b2K\\n\\t", "found `\\u{9b}` at 1"},
    };
    for (const auto& c : cases) {
        std::string text = good;
        text.replace(text.find(c.from), c.from.size(), c.to);
        write_file("evil.bundle", text);
        const RunResult r = on(kB, {"bundle", "import", "evil.bundle", key, "--yes"});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("error: ")) << r;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r;
        for (const unsigned char byte : r.err.substr(0, r.err.size() - 1))
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << r;
        EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << r;
    }

    EXPECT_EQ(ok(kA, {"bundle", "export", "new\nline\x1b[2K.bundle"}).out,
              "exported signed bundle to new\\u{a}line\\u{1b}[2K.bundle (1 identities, 0 revocations)\n");
    EXPECT_EQ(ok(kA, {"--json", "bundle", "export", "new\nline.bundle"}).out,
              "{\"contacts\":1,\"file\":\"new\\nline.bundle\",\"revocations\":0}\n");
    EXPECT_TRUE(fs::exists(dir() / "new\nline\x1b[2K.bundle"));
}

// Without --expires-in no expiry; with it, now plus the seconds, clamped to
// the instants that have a text, so that every bundle reads back.
TEST_F(BundleTest, ExpiresIn) {
    create_store(kA);
    const std::string key = public_key(kA);
    const auto expiry_of = [&](const std::string& file) {
        const Bundle bundle = read_bundle(file);
        const bool written = file_bytes(dir() / file).find("\n  \"expires_at\": ") != std::string::npos;
        EXPECT_EQ(written, bundle.expires_at.has_value()) << file;
        return bundle.expires_at ? bundle.expires_at->to_rfc3339() : "none";
    };
    const auto created_plus = [&](const std::string& file, std::int64_t seconds) {
        return read_bundle(file).created_at.saturating_add_seconds(seconds).to_rfc3339();
    };

    ok(kA, {"bundle", "export", "none.bundle"});
    EXPECT_EQ(expiry_of("none.bundle"), "none");
    ok(kA, {"bundle", "export", "hour.bundle", "--expires-in", "3600"});
    EXPECT_EQ(expiry_of("hour.bundle"), created_plus("hour.bundle", 3600));
    ok(kA, {"bundle", "export", "max.bundle", "--expires-in", "9223372036854775807"});
    EXPECT_EQ(expiry_of("max.bundle"), "9999-12-31T23:59:59.999999999Z");
    for (const std::string file : {"none.bundle", "hour.bundle", "max.bundle"})
        EXPECT_EQ(ok(kA, {"bundle", "import", file, key, "--yes"}).out, imported(0, 0));

    ok(kA, {"bundle", "export", "past.bundle", "--expires-in=-60"});
    EXPECT_EQ(expiry_of("past.bundle"), created_plus("past.bundle", -60));
    ok(kA, {"bundle", "export", "min.bundle", "--expires-in=-9223372036854775808"});
    EXPECT_EQ(expiry_of("min.bundle"), "0000-01-01T00:00:00Z");
    for (const std::string file : {"past.bundle", "min.bundle"}) {
        const RunResult r = on(kA, {"bundle", "import", file, key, "--yes"});
        EXPECT_EQ(r.err, "error: bundle expired at " + expiry_of(file) + "\n") << r;
    }

    // Valid up to and including its expiry: an import within the export's
    // second accepts it, a later one reports it expired.
    ok(kA, {"bundle", "export", "zero.bundle", "--expires-in", "0"});
    const std::string expiry = expiry_of("zero.bundle");
    EXPECT_EQ(expiry, created_plus("zero.bundle", 0));
    const RunResult r = on(kA, {"bundle", "import", "zero.bundle", key, "--yes"});
    if (r.status != 0) {
        EXPECT_NE(selvarind::contracts::Timestamp::now().to_rfc3339(), expiry) << r;
        EXPECT_EQ(r.err, "error: bundle expired at " + expiry + "\n");
    }
}

// The bundle never replaces the store, under any of its names; the refusal
// comes before anything is written.
TEST_F(BundleTest, ExportRefusesToWriteOverTheStore) {
    create_store();
    ASSERT_EQ(::symlink("brivanholt.store", (dir() / "link").c_str()), 0);
    ASSERT_EQ(::link((dir() / "brivanholt.store").c_str(), (dir() / "hard").c_str()), 0);
    const std::string before = file_bytes(dir() / "brivanholt.store");
    for (const std::string out : {"brivanholt.store", "./brivanholt.store", "link", "hard"}) {
        const RunResult r = cli({"bundle", "export", out});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.err, "error: refusing to write the bundle over the store file " + out + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(file_bytes(dir() / "brivanholt.store"), before);
    }
    const RunResult missing = cli({"bundle", "export", "no/such/dir.bundle"});
    EXPECT_EQ(missing.err, "error: No such file or directory (os error 2)\n");

    // Other files are replaced; a name that is not UTF-8 is shown with U+FFFD.
    write_file("old.bundle", std::string(100'000, 'x'));
    EXPECT_EQ(cli({"bundle", "export", "old.bundle"}).status, 0);
    EXPECT_EQ(file_bytes(dir() / "old.bundle").back(), '}');
    EXPECT_EQ(cli({"--json", "bundle", "export", "b\xFF.bundle"}).out,
              "{\"contacts\":0,\"file\":\"b\uFFFD.bundle\",\"revocations\":0}\n");
    EXPECT_EQ(file_bytes(dir() / "brivanholt.store"), before);
}

// The store's temporary file, which a save under way renames over the store,
// and its lock file, which stays empty: refused as the store itself is, and
// nothing is written or made.
TEST_F(BundleTest, ExportRefusesTheFilesBesideTheStore) {
    create_store();
    write_file("brivanholt.tmp", "a save under way");
    ASSERT_EQ(::symlink("brivanholt.lock", (dir() / "lock-link").c_str()), 0);
    const std::string before = file_bytes(dir() / "brivanholt.store");
    const std::vector<std::string> entries_before = entries();
    const std::pair<std::string, std::string> cases[] = {
        {"brivanholt.tmp", "the store's temporary file"},
        {(dir() / "brivanholt.tmp").string(), "the store's temporary file"},
        {"brivanholt.lock", "the store's lock file"},
        {"./brivanholt.lock", "the store's lock file"},
        {"lock-link", "the store's lock file"},
    };
    for (const auto& [out, what] : cases) {
        const RunResult r = cli({"bundle", "export", out});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.err, "error: refusing to write the bundle over " + what + " " + out + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(file_bytes(dir() / "brivanholt.tmp"), "a save under way");
    EXPECT_EQ(file_bytes(dir() / "brivanholt.lock"), "");
    EXPECT_EQ(file_bytes(dir() / "brivanholt.store"), before);
    EXPECT_EQ(entries(), entries_before);

    // Names that only look alike are written.
    fs::create_directory(dir() / "sub");
    for (const std::string out : {"brivanholt.tmp.bundle", "sub/brivanholt.lock"}) {
        EXPECT_EQ(cli({"bundle", "export", out}).status, 0);
        EXPECT_EQ(file_bytes(dir() / out).back(), '}');
    }
}

// A pipe holding an ordinary bundle imports like the file.
TEST_F(BundleTest, ImportReadsFromAPipe) {
    const std::string key = a_exports_alice("a.bundle");
    const std::string text = file_bytes(dir() / "a.bundle");
    ASSERT_EQ(::mkfifo((dir() / "pipe").c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(dir() / "pipe", std::ios::binary) << text; });
    const RunResult r = on(kB, {"bundle", "import", "pipe", key, "--yes"});
    writer.join();
    EXPECT_EQ(r.out, imported(1, 0)) << r;
}

// An import waiting on its bundle file holds no lock: a FIFO that nobody
// writes yet blocks that import only, and another change of the store goes
// ahead. Once the bundle arrives, the import applies it on top.
TEST_F(BundleTest, AnImportWaitingForItsFileLeavesTheStoreFree) {
    const std::string key = a_exports_alice("a.bundle");
    const fs::path fifo = dir() / "f.bundle";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without the confirmation, or with a key that does not decode, the FIFO
    // is never opened: these would wait for a writer.
    EXPECT_EQ(on(kB, {"bundle", "import", "f.bundle", key}).err,
              "error: importing a bundle adds contacts and applies revocations \u2014 re-run with --yes to confirm\n");
    EXPECT_EQ(on(kB, {"bundle", "import", "f.bundle", "not a key", "--yes"}).err,
              "error: expected a 64-character hex key\n");
    const Child import = start_with(kStorePass, {"--store", kB, "bundle", "import", "f.bundle", key, "--yes"});
    // A writer may open without waiting only once the import has the FIFO open to read.
    int writer = -1;
    for (int i = 0; i < 10'000 && writer < 0; ++i) {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(writer, 0);

    const std::string bob = add_contact(kBob, public_key_hex(6), kB);
    const std::string text = file_bytes(dir() / "a.bundle");
    ASSERT_EQ(::fcntl(writer, F_SETFL, 0), 0);
    EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(writer);
    const RunResult r = finish_cli(import);
    EXPECT_EQ(r.out, imported(1, 0)) << r;
    const CliState b = load(kB);
    EXPECT_EQ(b.graph.contacts.size(), 2u);
    EXPECT_TRUE(b.graph.contact(*ContactId::parse(bob)));
}

// The import looks for the store before it reads its bundle, and again as it
// opens the store for change. Here the store is put in place right after the
// first look missed it: that look decides, the import fails as for a missing
// store, and the store that appeared is left as it was.
TEST_F(BundleTest, AStoreAppearingAfterTheImportsFirstLookIsNotUsed) {
    const std::string key = a_exports_alice("a.bundle");
    fs::rename(dir() / kB, dir() / "aside.store");
    const std::string before = file_bytes(dir() / "aside.store");
    const RunResult r = run({"--store", kB, "bundle", "import", "a.bundle", key, "--yes"},
                            {{"BRIVANHOLT_PASSPHRASE", kStorePass},
                             {"LD_PRELOAD", APPEAR_AFTER_MISS_PATH},
                             {"APPEAR_AT", kB},
                             {"APPEAR_FROM", "aside.store"},
                             // The sanitizers' runtime need not come first.
                             {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err, "error: io: No such file or directory (os error 2)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir() / "aside.store"));
    EXPECT_EQ(file_bytes(dir() / kB), before);
}

}  // namespace
}  // namespace brivanholtctl::e2e
