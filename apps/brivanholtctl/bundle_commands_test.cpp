#include "apps/brivanholtctl/bundle_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <thread>

#include "apps/brivanholtctl/bundle_files.hpp"

namespace brivanholtctl {
namespace {

namespace fs = std::filesystem;
using selvarind::contracts::Timestamp;

TEST(BundleExpiry, ClampsAtTheCalendarsWritableLimits) {
    const Timestamp now = Timestamp::from_unix(1'709'622'489);  // 2024-03-05T07:08:09Z
    const auto expiry = [&](std::optional<std::int64_t> seconds) {
        auto at = bundle_expiry(now, seconds);
        return at ? at->to_rfc3339() : "none";
    };
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(expiry(std::nullopt), "none");
    EXPECT_EQ(expiry(0), "2024-03-05T07:08:09Z");
    EXPECT_EQ(expiry(3600), "2024-03-05T08:08:09Z");
    EXPECT_EQ(expiry(-60), "2024-03-05T07:07:09Z");
    EXPECT_EQ(expiry(kMax), "9999-12-31T23:59:59.999999999Z");
    // Below the year 0000 there is no RFC 3339 text: the expiry stops there.
    const std::int64_t to_year_zero = -62'167'219'200 - now.unix_seconds();
    EXPECT_EQ(expiry(to_year_zero), "0000-01-01T00:00:00Z");
    EXPECT_EQ(expiry(to_year_zero - 1), "0000-01-01T00:00:00Z");
    EXPECT_EQ(expiry(kMin), "0000-01-01T00:00:00Z");
    EXPECT_TRUE(Timestamp::parse(expiry(kMin)));
}

class BundleFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bundle-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const fs::path& path, const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
    std::string read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir;
};

TEST_F(BundleFiles, ReadingIsBoundedForFilesPipesAndDevices) {
    write(dir / "exact", std::string(1000, 'x'));
    write(dir / "over", std::string(1001, 'x'));
    EXPECT_EQ(read_bundle_file(dir / "exact", 1000), std::string(1000, 'x'));
    EXPECT_EQ(read_bundle_file(dir / "over", 1000).error(), "bundle file is larger than 1000 bytes");
    EXPECT_EQ(read_bundle_file("/dev/zero", 1000).error(), "bundle file is larger than 1000 bytes");
    EXPECT_EQ(read_bundle_file(dir / "missing").error(), "No such file or directory (os error 2)");
    EXPECT_EQ(read_bundle_file(dir).error(), "Is a directory (os error 21)");

    // A regular file over the limit is refused without being read.
    ::truncate((dir / "over").c_str(), static_cast<off_t>(kBundleFileLimit) + 1);
    EXPECT_EQ(read_bundle_file(dir / "over").error(), "bundle file is larger than 1 GiB (1073741824 bytes)");

    // A pipe is read to its end, in several reads.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string sent(200'000, 'p');
    std::thread writer([&] {
        for (std::size_t at = 0; at < sent.size();) {
            const std::size_t chunk = std::min<std::size_t>(4096, sent.size() - at);
            at += static_cast<std::size_t>(::write(fds[1], sent.data() + at, chunk));
        }
        ::close(fds[1]);
    });
    auto piped = read_bundle_file("/dev/fd/" + std::to_string(fds[0]));
    writer.join();
    ::close(fds[0]);
    ASSERT_TRUE(piped) << piped.error();
    EXPECT_TRUE(*piped == sent);
}

// The store under its own name, a symbolic link to it or a hard link: the
// file itself is compared, and it is left byte for byte as it was.
TEST_F(BundleFiles, WritingOntoTheStoreIsRefused) {
    const fs::path store = dir / "brivanholt.store";
    write(store, "store bytes");
    fs::create_symlink(store, dir / "link");
    fs::create_hard_link(store, dir / "hard");
    fs::create_directory(dir / "sub");
    for (const fs::path& out : {store, dir / "link", dir / "hard", dir / "sub" / ".." / "brivanholt.store"}) {
        EXPECT_EQ(write_bundle_file(out, "{}", store).error(),
                  "refusing to write the bundle over the store file " + out.string());
    }
    EXPECT_EQ(read(store), "store bytes");

    // Anything else is created or replaced.
    write(dir / "old", "a longer old content");
    ASSERT_TRUE(write_bundle_file(dir / "old", "{}", store));
    EXPECT_EQ(read(dir / "old"), "{}");
    ASSERT_TRUE(write_bundle_file(dir / "new", "{}", store));
    EXPECT_EQ(read(dir / "new"), "{}");
    EXPECT_EQ(write_bundle_file(dir / "none" / "b.json", "{}", store).error(),
              "No such file or directory (os error 2)");
}

// The process works in the directory while this lives.
class InDirectory {
public:
    explicit InDirectory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(before_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    fs::path before_;
};

// The store's temporary file and its lock file are refused as the store is:
// under every spelling of their names, through symbolic links at the end of
// the path (also links to a name with nothing there yet), and as the same
// file under another name. Nothing is made, nothing changes. For a store
// reached through a link, they are the files beside the file it names.
TEST_F(BundleFiles, WritingIntoTheFilesBesideTheStoreIsRefused) {
    const InDirectory here(dir);
    const fs::path store = "brivanholt.store";
    write(store, "store bytes");
    fs::create_directory("sub");
    fs::create_directory_symlink(".", "same");
    fs::create_directory("real");
    write("real/r.store", "another store");
    fs::create_symlink("real/r.store", "link.store");
    const std::string temporary = "the store's temporary file";
    const std::string lock = "the store's lock file";
    const auto refused = [](const fs::path& out, const fs::path& at, const std::string& what) {
        SCOPED_TRACE(out);
        EXPECT_EQ(write_bundle_file(out, "{}", at).error(),
                  "refusing to write the bundle over " + what + " " + out.string());
    };
    const auto each_spelling = [&](const std::string& name, const std::string& what) {
        for (const std::string& out : {name, "./" + name, (dir / name).string(), "sub/../" + name, "same/" + name,
                                       name + "-link"})
            refused(out, store, what);
    };
    fs::create_symlink("brivanholt.tmp", "brivanholt.tmp-link");
    fs::create_symlink("same/brivanholt.lock", "brivanholt.lock-link");

    // Not there: nothing is made, not even through a link.
    each_spelling("brivanholt.tmp", temporary);
    each_spelling("brivanholt.lock", lock);
    EXPECT_FALSE(fs::exists("brivanholt.tmp"));
    EXPECT_FALSE(fs::exists("brivanholt.lock"));

    // There, and under other names.
    write("brivanholt.tmp", "a save under way");
    write("brivanholt.lock", "");
    fs::create_hard_link("brivanholt.tmp", "tmp-hard");
    fs::create_hard_link("brivanholt.lock", "lock-hard");
    each_spelling("brivanholt.tmp", temporary);
    each_spelling("brivanholt.lock", lock);
    refused("tmp-hard", store, temporary);
    refused("lock-hard", store, lock);
    EXPECT_EQ(read("brivanholt.tmp"), "a save under way");
    EXPECT_EQ(read("brivanholt.lock"), "");
    EXPECT_EQ(read(store), "store bytes");

    for (const fs::path& at : {fs::path("real/r.store"), fs::path("link.store")}) {
        refused("real/r.tmp", at, temporary);
        refused("real/r.lock", at, lock);
    }
    EXPECT_EQ(read("real/r.store"), "another store");

    // Names that only look alike are written.
    for (const std::string out : {"brivanholt.tmp.bundle", "sub/brivanholt.tmp", "sub/brivanholt.lock", "real/r.lock"}) {
        ASSERT_TRUE(write_bundle_file(out, "{}", store)) << out;
        EXPECT_EQ(read(out), "{}");
    }
}

}  // namespace
}  // namespace brivanholtctl
