// Store files crafted through the store library for a real CliState, then
// opened and saved by the built program: versions, key-derivation costs,
// tampering, reading errors and the file a save leaves behind.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "apps/brivanholtctl/state.hpp"
#include "brivanholt/store/files.hpp"
#include "brivanholt/store/store.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/json/record.hpp"
#include "tests/e2e/runner.hpp"

namespace brivanholtctl::e2e {
namespace {

namespace fs = std::filesystem;
namespace json = selvarind::json;
namespace store = brivanholt::store;
using selvarind::contracts::Timestamp;
using selvarind::crypto::EncryptedEnvelope;

const std::string kPass = "store pass";
const std::string kStore = "brivanholt.store";
// Cheap enough that a crafted store opens without a noticeable derivation.
constexpr store::KdfParams kCheap{8, 1, 1};
// A fixed seal time, so the created_at tamper case below differs from it by exactly one second.
const Timestamp kSealedAt = Timestamp::from_unix(1700000000);

// Seed byte i becomes i+1 and exchange key byte i becomes 0xA0+i over the seed's length, so the
// keys are fixed; the ids are generated, so each call yields a different identity and tests
// compare against the state they wrote.
CliState sample_state() {
    CliState state;
    for (std::size_t i = 0; i < state.owner_seed.reveal().size(); ++i) {
        state.owner_seed.writable()[i] = static_cast<std::uint8_t>(i + 1);
        state.owner_exchange_public[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    state.owner_identity = selvarind::contracts::IdentityId::generate();
    state.owner_device = selvarind::contracts::DeviceId::generate();
    return state;
}

// Derives the signing key from the seed to get the fingerprint that show is expected to print.
std::string fingerprint_of(const CliState& state) {
    return selvarind::crypto::SigningKey::from_bytes(state.owner_seed).verifying_key().fingerprint().to_hex();
}

// The state's compact JSON sealed under the key that the passphrase, a fresh
// salt and the given costs derive, as the store would seal it.
store::StoreFile seal_state(const CliState& state, const std::string& passphrase, const store::KdfParams& kdf) {
    // A fresh random salt for each call, so every sealed file carries its own salt.
    const store::Salt salt = store::detail::random_salt();
    auto key = store::derive_key(passphrase, salt, kdf);
    EXPECT_TRUE(key) << key.error().message();
    const auto plaintext = store::detail::write_plaintext(state);
    // The store context is the associated data; the tamper test swaps it for another string and
    // expects opening to fail.
    auto envelope = EncryptedEnvelope::seal(plaintext.reveal(), key->reveal(), selvarind::contracts::KeyId::generate(),
                                            kSealedAt, std::nullopt, {std::string(store::kStoreContext)});
    EXPECT_TRUE(envelope) << envelope.error().message();
    // The current format version is written, so only a test that overwrites it reaches the version
    // check.
    return store::StoreFile{store::kFormatVersion, kdf, salt, std::move(*envelope)};
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class StoreFileTest : public CliTest {
protected:
    fs::path store_path() const { return dir() / kStore; }

    // Writes any text, valid JSON or not, through the store library's private-file writer and
    // stops the test if that fails.
    void write_text(const std::string& text) const { ASSERT_TRUE(store::write_private_file(store_path(), text)); }
    void write_store(const store::StoreFile& file) const { write_text(json::write_compact(file)); }

    store::StoreFile read_store() const {
        auto file = json::read_document<store::StoreFile>(file_bytes(store_path()));
        EXPECT_TRUE(file) << file.error().to_string();
        // A file that fails to read yields a default StoreFile after the failure is recorded, so
        // checks go on and fail instead of crashing.
        return file.value_or(store::StoreFile{});
    }

    RunResult show(const std::string& passphrase = kPass) const {
        return run_with(passphrase, {"identity", "show"});
    }

    // A show that fails with the given message and prints nothing else.
    void expect_show_error(const std::string& message, const std::string& passphrase = kPass) const {
        const RunResult r = show(passphrase);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: " + message + "\n");
    }

    // The exact text show prints: identity, device, fingerprint of the seed's signing key, then
    // the contact count.
    std::string expected_show(const CliState& state, int contacts) const {
        return "identity " + state.owner_identity.to_string() + "\ndevice " + state.owner_device.to_string() +
               "\nsigning fingerprint: " + fingerprint_of(state) + "\ncontacts: " + std::to_string(contacts) + "\n";
    }
};

TEST_F(StoreFileTest, UnknownFormatIsRefusedWithoutDerivingAKey) {
    store::StoreFile file = seal_state(sample_state(), kPass, kCheap);
    file.format_version = 2;
    // No derivation accepts these: reaching it would say "key derivation failed".
    file.kdf = {0xFFFFFFFF, 0xFFFFFFFF, 0};
    write_store(file);
    const std::string before = file_bytes(store_path());
    // The right and a wrong passphrase give the same format error, so the version is checked
    // before the passphrase is used.
    for (const std::string& passphrase : {kPass, std::string("not the passphrase")}) {
        SCOPED_TRACE(passphrase);
        expect_show_error("store file format 2 is not supported (expected 1)", passphrase);
    }
    // A refused open leaves the file byte for byte as it was.
    EXPECT_EQ(file_bytes(store_path()), before);
}

TEST_F(StoreFileTest, FileCostsOpenAndASaveWritesTheDefaults) {
    const CliState state = sample_state();
    write_store(seal_state(state, kPass, kCheap));
    // The crafted file is made world-readable so that the 0600 check after the save proves the
    // save resets the mode.
    ASSERT_EQ(::chmod(store_path().c_str(), 0644), 0);
    // A sibling left by an interrupted save: the next save overwrites it and renames it away.
    std::ofstream(dir() / "brivanholt.tmp") << "left over";

    const RunResult shown = show();
    EXPECT_EQ(shown.status, 0) << shown;
    EXPECT_EQ(shown.out, expected_show(state, 0));
    EXPECT_EQ(shown.err, "");

    const std::string contact_identity = selvarind::contracts::IdentityId::generate().to_string();
    // Adding a contact is what forces a save, re-sealing the state under the program's own costs.
    const RunResult added = run_with(kPass, {"contact", "add", contact_identity, std::string(64, '0')});
    ASSERT_EQ(added.status, 0) << added;
    EXPECT_TRUE(std::regex_match(
        added.out,
        std::regex("added contact [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12} "
                   "\\(unverified \u2014 run a ceremony to trust\\)\n")))
        << added;
    EXPECT_EQ(added.err, "");

    // The left-over brivanholt.tmp is gone and a lock file has appeared.
    EXPECT_EQ(entries(), (std::vector<std::string>{"brivanholt.lock", kStore}));
    struct stat st{};
    ASSERT_EQ(::stat(store_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const store::StoreFile saved = read_store();
    EXPECT_EQ(saved.format_version, 1);
    // Costs in the order memory in KiB, passes, lanes: 65536 KiB (64 MiB), 3 passes and 4 lanes
    // replace the 8/1/1 the crafted file carried.
    EXPECT_EQ(saved.kdf, (store::KdfParams{65536, 3, 4}));

    const RunResult after = show();
    EXPECT_EQ(after.status, 0) << after;
    // The same identity and device come back with one contact, so the re-sealed state kept
    // everything it had.
    EXPECT_EQ(after.out, expected_show(state, 1));
}

TEST_F(StoreFileTest, CostsOutsideTheAcceptedRangeFailDerivation) {
    const store::StoreFile valid = seal_state(sample_state(), kPass, kCheap);
    // The second case follows the floor of 8 KiB per lane: 4 lanes need at least 32 KiB, so 31
    // fails even though 8/1/1 opens.
    const store::KdfParams cases[] = {
        {7, 1, 1},                                      // below Argon2's minimum memory
        {31, 1, 4},                                     // less than 8 KiB per lane
        {8, 0, 1},                                      // no pass
        {8, 1, 0},                                      // no lane
        {store::kMaxMemoryKib + 1, 1, 1},               // more memory than a store may ask for
        {8, store::kMaxIterations + 1, 1},              // more passes than a store may ask for
    };
    for (const store::KdfParams& kdf : cases) {
        SCOPED_TRACE(testing::Message() << kdf.memory_kib << "/" << kdf.iterations << "/" << kdf.parallelism);
        // Each case starts from the valid file, so only the costs differ and the error must come
        // from derivation.
        store::StoreFile file = valid;
        file.kdf = kdf;
        write_store(file);
        expect_show_error("key derivation failed");
    }
}

TEST_F(StoreFileTest, TamperedEnvelopesReadAsWrongPassphrase) {
    const store::StoreFile valid = seal_state(sample_state(), kPass, kCheap);
    // Besides the ciphertext, the time, key id, associated data and salt each get a one-field
    // change; the test expects every one to fail exactly like a wrong passphrase, so a change to
    // any of them is caught when the store opens.
    const std::pair<const char*, std::function<void(store::StoreFile&)>> cases[] = {
        {"ciphertext byte", [](store::StoreFile& f) { f.envelope.ciphertext[3] ^= 0x01; }},
        {"tag byte", [](store::StoreFile& f) { f.envelope.ciphertext.back() ^= 0x80; }},
        {"nonce byte", [](store::StoreFile& f) { f.envelope.nonce[0] ^= 0x01; }},
        {"created_at", [](store::StoreFile& f) { f.envelope.created_at = Timestamp::from_unix(1700000001); }},
        {"key_id", [](store::StoreFile& f) { f.envelope.key_id = selvarind::contracts::KeyId::generate(); }},
        {"associated_data",
         [](store::StoreFile& f) { f.envelope.associated_data = {"brivanholt/local-store/v2"}; }},
        {"salt", [](store::StoreFile& f) { f.salt[31] ^= 0x01; }},
    };
    write_store(valid);
    // Opening the untouched file first shows that the failures below come from tampering, not from
    // the crafted file itself.
    ASSERT_EQ(show().status, 0) << "the untampered file must open";
    for (const auto& [name, tamper] : cases) {
        SCOPED_TRACE(name);
        // A fresh copy per case keeps changes from piling up.
        store::StoreFile file = valid;
        tamper(file);
        write_store(file);
        expect_show_error("wrong passphrase or corrupted store");
    }
}

TEST_F(StoreFileTest, ReadingErrorsNameTheirPosition) {
    const std::string valid = json::write_compact(seal_state(sample_state(), kPass, kCheap));
    // Parsed as a generic JSON value so a field can be removed, which a StoreFile cannot express.
    json::Value without_salt = json::read_document<json::Value>(valid).value();
    without_salt.as_object().erase("salt");
    // Read before the version is looked at: the reading error wins.
    without_salt.as_object()["format_version"] = 2;
    const std::string no_salt = json::write_compact(without_salt);
    const std::pair<std::string, std::string> cases[] = {
        {no_salt, "serialisation: missing field `salt` at line 1 column " + std::to_string(no_salt.size())},
        {valid + "\n x", "serialisation: trailing characters at line 2 column 2"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        write_text(text);
        expect_show_error(message);
    }
}

}  // namespace
}  // namespace brivanholtctl::e2e
