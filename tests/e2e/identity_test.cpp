// identity create and identity show as a user runs them.
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/runner.hpp"

namespace brivanholtctl::e2e {
namespace {

// Matches a lowercase version-4 UUID: the third group starts with 4, the fourth with 8, 9, a or b.
const std::string kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
const std::string kHex64 = "[0-9a-f]{64}";

// Reads the whole file as raw bytes, so comparing two reads catches any rewrite; a file that
// cannot be opened reads as an empty string.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The identity id and fingerprint of a create's text result.
struct Created {
    std::string identity;
    std::string fingerprint;
};

// Matches the whole create output and captures the two ids; store_shown is pasted in as regex, so
// callers escape its dots. On a mismatch the failure is recorded and empty strings come back.
Created parse_created(const RunResult& r, const std::string& store_shown) {
    const std::regex text("created local identity (" + kUuid + ")\nsigning fingerprint: (" + kHex64 +
                          ")\nstore: " + store_shown + "\n");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(r.out, m, text)) << r;
    if (m.empty()) return {};
    return {m[1], m[2]};
}

using IdentityTest = CliTest;

TEST_F(IdentityTest, CreateThenShowAtTheDefaultPath) {
    const RunResult created = run_with("pw", {"identity", "create"});
    ASSERT_EQ(created.status, 0) << created;
    EXPECT_EQ(created.err, "");
    const Created ids = parse_created(created, "brivanholt\\.store");
    // The store and the file that carries its lock.
    EXPECT_EQ(entries(), (std::vector<std::string>{"brivanholt.lock", "brivanholt.store"}));
    struct stat st{};
    ASSERT_EQ(::stat((dir() / "brivanholt.store").c_str(), &st), 0);
    // Masking with 07777 keeps the permission and special bits, so the store must be readable and
    // writable by its owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Snapshot taken before both shows, to prove at the end that reading never rewrites the store.
    const std::string before = file_bytes(dir() / "brivanholt.store");

    const RunResult shown = run_with("pw", {"identity", "show"});
    ASSERT_EQ(shown.status, 0) << shown;
    std::smatch m;
    // Group 1 captures the device id, which create does not print, so the JSON check below can
    // reuse it.
    ASSERT_TRUE(std::regex_match(shown.out, m,
                                 std::regex("identity " + ids.identity + "\ndevice (" + kUuid +
                                            ")\nsigning fingerprint: " + ids.fingerprint + "\ncontacts: 0\n")))
        << shown;

    const RunResult json = run_with("pw", {"identity", "show", "--json"});
    ASSERT_EQ(json.status, 0) << json;
    // Exact compact JSON: keys in alphabetical order, no spaces, one trailing newline.
    EXPECT_EQ(json.out, R"({"contacts":0,"device":")" + m[1].str() + R"(","identity":")" + ids.identity +
                            R"(","signing_fingerprint":")" + ids.fingerprint + "\"}\n");
    EXPECT_EQ(file_bytes(dir() / "brivanholt.store"), before);
}

// The global --json comes before the subcommand here, and the store path is echoed exactly as
// typed rather than made absolute.
TEST_F(IdentityTest, RelativeStorePathIsShownAsGivenInJson) {
    std::filesystem::create_directory(dir() / "sub");
    const RunResult r = run_with("pw", {"--json", "identity", "create", "--store", "sub/my.store"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(\{"device":")" + kUuid + R"(","identity":")" + kUuid +
                                                   R"(","signing_fingerprint":")" + kHex64 +
                                                   R"(","store":"sub/my\.store"\}\n)")))
        << r;
    // Only sub appears at the top level, so no lock or temporary file lands in the working
    // directory when the store lives elsewhere.
    EXPECT_EQ(entries(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::exists(dir() / "sub" / "my.store"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "sub" / "my.tmp"));
}

// An empty passphrase is accepted at create. A lone space is tried as well as x, so the passphrase
// is not trimmed; both get the wrong-passphrase-or-corrupted-store error.
TEST_F(IdentityTest, EmptyPassphraseOpensOnlyWithItself) {
    ASSERT_EQ(run_with("", {"identity", "create"}).status, 0);
    const RunResult shown = run_with("", {"identity", "show"});
    EXPECT_EQ(shown.status, 0) << shown;
    for (const char* wrong : {"x", " "}) {
        const RunResult r = run_with(wrong, {"identity", "show"});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: wrong passphrase or corrupted store\n");
    }
}

TEST_F(IdentityTest, SecondCreateIsRefusedAndChangesNothing) {
    ASSERT_EQ(run_with("pw", {"identity", "create"}).status, 0);
    const std::string before = file_bytes(dir() / "brivanholt.store");
    // The second create uses another passphrase, so the refusal must come from the existing file,
    // not from a failed decryption.
    const RunResult again = run_with("other", {"identity", "create"});
    EXPECT_EQ(again.status, 1) << again;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "error: brivanholt.store already exists \u2014 refusing to overwrite a trust store\n");
    EXPECT_EQ(file_bytes(dir() / "brivanholt.store"), before);
    EXPECT_EQ(entries(), (std::vector<std::string>{"brivanholt.lock", "brivanholt.store"}));
}

// A store is never created under a name that the files beside another store
// take (trust.store saves through trust.tmp and locks trust.lock), so no
// save of a sibling store can remove it; one that exists already still works.
TEST_F(IdentityTest, CreateRefusesTheNamesOfTheFilesBesideAStore) {
    // The cases include a bare suffix and a path whose last name ends in .lock; dir.store does not
    // exist, so the name check runs before any path is opened, or an io error would be printed
    // instead.
    for (const std::string name : {"trust.tmp", "trust.lock", ".tmp", "dir.store/../x.lock"}) {
        const RunResult r = run_with("pw", {"--store", name, "identity", "create"});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: refusing to create a trust store at " + name +
                             ": names ending in .tmp or .lock are kept for the files beside a store\n");
        // No lock or store file appears after a refusal.
        EXPECT_TRUE(entries().empty());
    }

    ASSERT_EQ(run_with("pw", {"--store", "trust.store", "identity", "create"}).status, 0);
    // A file with a reserved name is made by copying, since create would refuse it.
    std::filesystem::copy_file(dir() / "trust.store", dir() / "old.tmp");
    EXPECT_EQ(run_with("pw", {"--store", "old.tmp", "contact", "add", "7c9e6679-7425-40de-944b-e07fc1f90ae7",
                              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"})
                  .status,
              0);
    const RunResult shown = run_with("pw", {"--store", "old.tmp", "identity", "show"});
    // One contact proves the save went back into old.tmp rather than failing on its name.
    EXPECT_TRUE(shown.out.ends_with("\ncontacts: 1\n")) << shown;
}

TEST_F(IdentityTest, MissingStoreAndMissingDirectory) {
    const RunResult shown = run_with("pw", {"identity", "show", "--json"});
    EXPECT_EQ(shown.status, 1) << shown;
    EXPECT_EQ(shown.out, "");
    // The missing store gives the operating system's error even with --json, and stdout stays
    // empty.
    EXPECT_EQ(shown.err, "error: io: No such file or directory (os error 2)\n");

    const RunResult created = run_with("pw", {"identity", "create", "--store", "nowhere/x.store"});
    EXPECT_EQ(created.status, 1) << created;
    EXPECT_EQ(created.out, "");
    EXPECT_EQ(created.err, "error: io: No such file or directory (os error 2)\n");
    EXPECT_TRUE(entries().empty());
}

TEST_F(IdentityTest, PathBytesThatAreNotUtf8AreReplaced) {
    // The byte 0xE9 alone is not valid UTF-8, so the printed path shows the three-byte UTF-8
    // encoding of U+FFFD in its place, while the file on disk keeps the raw byte.
    const RunResult r = run_with("pw", {"identity", "create", "--store", "caf\xE9.store"});
    ASSERT_EQ(r.status, 0) << r;
    parse_created(r, "caf\xEF\xBF\xBD\\.store");
    EXPECT_TRUE(std::filesystem::exists(dir() / "caf\xE9.store"));
}

}  // namespace
}  // namespace brivanholtctl::e2e
