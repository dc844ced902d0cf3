/*
 * Tests three things: how path_text replaces ill-formed UTF-8, the exact text and JSON that
 * show_identity gives for a known seed, and how create_identity treats paths that are already
 * taken. CreateIdentityTest gives each test a temporary directory and a fixed clock. The clock is
 * passed both to create_identity and to open_store when the store is read back.
 */
#include "apps/brivanholtctl/identity_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "selvarind/bytes/hex.hpp"
#include "tests/support/temporary_directory.hpp"

namespace brivanholtctl {
namespace {

namespace fs = std::filesystem;
namespace json = selvarind::json;
using selvarind::contracts::Timestamp;

// Each pair is raw path bytes and expected text; EF BF BD is U+FFFD in UTF-8. A valid prefix cut
// short, such as E2 82, is one maximal sequence and gives one replacement. F0 80 80 gives three,
// because 80 cannot follow F0, so every byte stands alone.
TEST(PathText, ReplacesEachIllFormedSequenceOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"brivanholt.store", "brivanholt.store"},
        {"dir/caf\xC3\xA9.store", "dir/caf\xC3\xA9.store"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},           // truncated sequence: one replacement
        {"\xF0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // impossible second byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},               // cut off at the end
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [raw, shown] : cases) {
        // The trace names the failing raw input in the test output.
        SCOPED_TRACE(raw);
        EXPECT_EQ(path_text(fs::path(raw)), shown);
    }
}

// The output holds only public fields: the seed never appears in the text or the JSON.
TEST(ShowIdentity, PublicPartOnly) {
    CliState state;
    // RFC 8032 test 1; the fingerprint is the BLAKE3 digest of its public key
    // d75a9801...511a, computed with b3sum.
    ASSERT_TRUE(selvarind::bytes::decode_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
                                             state.owner_seed.writable()));
    state.owner_identity = selvarind::contracts::IdentityId::parse("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0").value();
    state.owner_device = selvarind::contracts::DeviceId::parse("11111111-2222-4333-8444-555555555555").value();
    // A default reference is added twice at different times, and the count below still reads 2.
    brivanholt::contracts::IdentityReference contact;
    state.graph.add_contact(contact, std::nullopt, Timestamp::from_unix(1));
    state.graph.add_contact(contact, std::nullopt, Timestamp::from_unix(2));

    const IdentityResult result = show_identity(state);
    const std::string fingerprint = "6c31041268f471609c79f5f2dbcc38e4a4ab2f4d416109a4e09fcf50fd0f0062";
    EXPECT_EQ(result.text, "identity 0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0\n"
                           "device 11111111-2222-4333-8444-555555555555\n"
                           "signing fingerprint: " + fingerprint + "\ncontacts: 2");
    // Keys come out in alphabetical order, and contacts is written as a JSON number, not a string.
    EXPECT_EQ(json::write_compact(result.json),
              R"({"contacts":2,"device":"11111111-2222-4333-8444-555555555555",)"
              R"("identity":"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0","signing_fingerprint":")" + fingerprint + R"("})");
}

class CreateIdentityTest : public ::testing::Test {
protected:
    // now_ is a fixed instant, so every store in these tests is created and reopened at the same
    // time.
    test_support::TemporaryDirectory dir_{"identity-test"};
    const Timestamp now_ = Timestamp::from_unix(1700000000);
};

// Covers an empty file, a file with content, a directory and a link to an existing file. Each one
// gets the same refusal.
TEST_F(CreateIdentityTest, RefusesAnythingAlreadyAtThePath) {
    std::ofstream(dir_ / "empty");
    std::ofstream(dir_ / "file") << "not a store";
    fs::create_directory(dir_ / "dir");
    fs::create_symlink(dir_ / "file", dir_ / "link");
    for (const char* name : {"empty", "file", "dir", "link"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir_ / name;
        auto created = create_identity(path, "pass", now_);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), path.string() + " already exists \u2014 refusing to overwrite a trust store");
    }
    // The refused path is left untouched: the old content is still there.
    std::ifstream in(dir_ / "file");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a store");
}

// The link is replaced by a regular file, and its target is never created.
TEST_F(CreateIdentityTest, DanglingLinkIsReplacedByTheStore) {
    const fs::path link = dir_ / "trust.store";
    fs::create_symlink(dir_ / "nowhere", link);
    auto created = create_identity(link, "pass", now_);
    ASSERT_TRUE(created) << created.error();
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

    // Reopening with the same passphrase proves the store was saved. Comparing with show_identity
    // proves that create reported the same identity, device and fingerprint.
    auto state = open_store(link, "pass", now_);
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(state->graph.contacts.empty());
    const IdentityResult shown = show_identity(*state);
    const auto& made = created->json.as_object();
    const auto& seen = shown.json.as_object();
    EXPECT_EQ(made.at("identity"), seen.at("identity"));
    EXPECT_EQ(made.at("device"), seen.at("device"));
    EXPECT_EQ(made.at("signing_fingerprint"), seen.at("signing_fingerprint"));
    // This path is plain ASCII, so the JSON form and the escaped text form both equal
    // link.string().
    EXPECT_EQ(made.at("store"), json::Value(link.string()));
    EXPECT_EQ(created->text, "created local identity " + made.at("identity").as_string() +
                                 "\nsigning fingerprint: " + made.at("signing_fingerprint").as_string() +
                                 "\nstore: " + link.string());
}

}  // namespace
}  // namespace brivanholtctl
