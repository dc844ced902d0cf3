#include "brivanholt/store/files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temporary_directory.hpp"

namespace brivanholt::store {
namespace {

namespace fs = std::filesystem;

// The temporary file and the lock file beside the store follow one rule,
// and neither is ever the store path itself, so the store is not written in
// place; nor are they ever one another.
TEST(Siblings, NamingRule) {
    const struct {
        const char* store;
        const char* tmp;
        const char* lock;
    } cases[] = {
        {"brivanholt.store", "brivanholt.tmp", "brivanholt.lock"},
        {"trust", "trust.tmp", "trust.lock"},
        {".store", ".store.tmp", ".store.lock"},
        {"a.b.store", "a.b.tmp", "a.b.lock"},
        {"dir/name.store", "dir/name.tmp", "dir/name.lock"},
        {"dir.d/name", "dir.d/name.tmp", "dir.d/name.lock"},
        {"/abs/x.store", "/abs/x.tmp", "/abs/x.lock"},
        {"a.", "a.tmp", "a.lock"},
        {"..store", "..tmp", "..lock"},
        {"x.tmp", "x.tmp.tmp", "x.lock"},
        {"dir/.tmp", "dir/.tmp.tmp", "dir/.tmp.lock"},
        {"x.TMP", "x.tmp", "x.lock"},
        {"x.lock", "x.tmp", "x.lock.lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        EXPECT_EQ(temporary_sibling(c.store), fs::path(c.tmp));
        EXPECT_EQ(lock_sibling(c.store), fs::path(c.lock));
    }
}

// Every name a sibling takes ends in .tmp or .lock; store names that do not
// are not such names.
TEST(Siblings, NamesThatSiblingsTake) {
    for (const char* store : {"brivanholt.store", "trust", ".store", "dir/name.store", "a.", "x.TMP", "tmp", "xlock",
                              "dir.tmp/name", "x.tmp.store"}) {
        SCOPED_TRACE(store);
        EXPECT_FALSE(has_sibling_name(store));
        EXPECT_TRUE(has_sibling_name(temporary_sibling(store)));
        EXPECT_TRUE(has_sibling_name(lock_sibling(store)));
    }
    for (const char* name : {"x.tmp", "x.lock", "dir/.tmp", ".lock", "a.b.tmp", "x.tmp/", "x.tmp.lock"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(has_sibling_name(name));
    }
}

class FilesTest : public ::testing::Test {
protected:

    static mode_t mode_of(const fs::path& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    test_support::TemporaryDirectory dir_{"store-files"};
};

TEST_F(FilesTest, ReadMissingFileReportsSystemText) {
    auto r = read_file(dir_ / "absent");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "io: No such file or directory (os error 2)");
}

TEST_F(FilesTest, ReadDirectoryFails) {
    auto r = read_file(dir_.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "io: Is a directory (os error 21)");
}

TEST_F(FilesTest, WriteThenReadWholeContent) {
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(write_private_file(dir_ / "f", big));
    EXPECT_EQ(read_file(dir_ / "f").value(), big);
    ASSERT_TRUE(write_private_file(dir_ / "f", "short"));
    EXPECT_EQ(read_file(dir_ / "f").value(), "short");
}

// A file that shows no size, as those under /proc do, is read to its end.
TEST_F(FilesTest, ReadsPastTheSizeTheFileShowed) {
    struct stat st{};
    ASSERT_EQ(::stat("/proc/self/status", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    auto read = read_file("/proc/self/status");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->starts_with("Name:")) << *read;
    EXPECT_NE(read->find("\nPid:"), std::string::npos);
}

// A FIFO would hang the open or the read, a device such as /dev/zero would
// fill the memory: neither is read, also behind a link.
TEST_F(FilesTest, OnlyRegularFilesAreRead) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero-link");
    for (const fs::path& path : {fifo, fs::path("/dev/zero"), dir_ / "zero-link", fs::path("/dev/null")}) {
        SCOPED_TRACE(path);
        auto r = read_file(path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "io: not a regular file");
        EXPECT_EQ(check_regular_file(path).error(), r.error());
    }
    EXPECT_EQ(check_regular_file(dir_.path()).error().message(), "io: Is a directory (os error 21)");
    EXPECT_EQ(check_regular_file(dir_ / "absent").error().message(), "io: No such file or directory (os error 2)");
}

// Text that a reader has passed is let go of, yet reads the same when an
// error needs it again.
TEST_F(FilesTest, MappedTextReadsTheSameAfterRelease) {
    std::string content(3'000'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
    ASSERT_TRUE(write_private_file(dir_ / "f", content));
    auto text = map_file(dir_ / "f");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->view(), content);
    text->release_before(1'000'000);
    text->release_before(content.size() + 10);
    EXPECT_EQ(text->view(), content);
    auto empty = map_file(dir_ / "empty");
    EXPECT_FALSE(empty);
    ASSERT_TRUE(write_private_file(dir_ / "empty", ""));
    EXPECT_EQ(map_file(dir_ / "empty").value().view(), "");
}

TEST_F(FilesTest, WrittenFileIsPrivateWhateverTheUmaskOrEarlierMode) {
    const mode_t old = ::umask(0);
    ASSERT_TRUE(write_private_file(dir_ / "new", "x"));
    EXPECT_EQ(mode_of(dir_ / "new"), 0600u);

    std::ofstream(dir_ / "old") << "old";
    ASSERT_EQ(::chmod((dir_ / "old").c_str(), 0644), 0);
    ASSERT_TRUE(write_private_file(dir_ / "old", "x"));
    EXPECT_EQ(mode_of(dir_ / "old"), 0600u);
    ::umask(old);
}

mode_t kind_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & S_IFMT;
}

// Whatever is planted at the path is unlinked and a new file takes its name:
// a hard link or a symbolic link is not written through, a FIFO does not
// block the write, and the files they lead to keep their content and mode.
TEST_F(FilesTest, WriteReplacesWhateverIsPlantedAtThePath) {
    const fs::path victim = dir_ / "victim";
    const fs::path path = dir_ / "s.tmp";
    const std::pair<const char*, std::function<void()>> plants[] = {
        {"hard link", [&] { fs::create_hard_link(victim, path); }},
        {"symbolic link", [&] { fs::create_symlink(victim, path); }},
        {"dangling symbolic link", [&] { fs::create_symlink(dir_ / "nowhere", path); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
    };
    for (const auto& [name, plant] : plants) {
        SCOPED_TRACE(name);
        std::ofstream(victim) << "keep";
        ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
        plant();
        ASSERT_TRUE(write_private_file(path, "new"));
        EXPECT_EQ(kind_of(path), S_IFREG);
        EXPECT_EQ(mode_of(path), 0600u);
        EXPECT_EQ(read_file(path).value(), "new");
        EXPECT_EQ(read_file(victim).value(), "keep");
        EXPECT_EQ(mode_of(victim), 0644u);
        EXPECT_EQ(fs::hard_link_count(victim), 1u);
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
        fs::remove(path);
    }
}

TEST_F(FilesTest, ADirectoryAtThePathFailsTheWriteAndStays) {
    fs::create_directory(dir_ / "s.tmp");
    std::ofstream(dir_ / "s.tmp" / "inside") << "x";
    auto r = write_private_file(dir_ / "s.tmp", "new");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "io: Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(dir_ / "s.tmp" / "inside"));
}

TEST_F(FilesTest, WriteIntoMissingDirectoryLeavesNothing) {
    auto r = write_private_file(dir_ / "missing" / "x.tmp", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "io: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(FilesTest, ReplaceMovesFileOverTarget) {
    ASSERT_TRUE(write_private_file(dir_ / "s.tmp", "new"));
    ASSERT_TRUE(write_private_file(dir_ / "s.store", "old"));
    ASSERT_TRUE(replace_file(dir_ / "s.tmp", dir_ / "s.store"));
    EXPECT_EQ(read_file(dir_ / "s.store").value(), "new");
    EXPECT_FALSE(fs::exists(dir_ / "s.tmp"));
}

TEST_F(FilesTest, FailedReplaceLeavesBothFiles) {
    ASSERT_TRUE(write_private_file(dir_ / "s.tmp", "new"));
    fs::create_directory(dir_ / "s.store");
    std::ofstream(dir_ / "s.store" / "inside") << "x";
    auto r = replace_file(dir_ / "s.tmp", dir_ / "s.store");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), StoreError::Kind::Io);
    EXPECT_EQ(read_file(dir_ / "s.tmp").value(), "new");
}

// A directory with write and search permission but no read permission takes
// the rename, though it cannot be opened for flushing afterwards. Root reads
// every directory, so the save runs as an unprivileged user then.
TEST_F(FilesTest, ReplaceInADirectoryThatCannotBeOpenedSucceeds) {
    constexpr uid_t kNobody = 65534;
    const fs::path box = dir_ / "box";
    fs::create_directory(box);
    ASSERT_TRUE(write_private_file(box / "s.tmp", "new"));
    ASSERT_TRUE(write_private_file(box / "s.store", "old"));
    if (::geteuid() == 0) {
        for (const fs::path& p : {dir_.path(), box, box / "s.tmp", box / "s.store"})
            ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    }
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) std::_Exit(3);
            if (::chmod(box.c_str(), 0300) != 0) std::_Exit(4);
            std::_Exit(replace_file(box / "s.tmp", box / "s.store") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(::chmod(box.c_str(), 0700), 0);
    EXPECT_EQ(read_file(box / "s.store").value(), "new");
}

TEST_F(FilesTest, RenameWithoutReplacingKeepsWhatIsThere) {
    const fs::path from = dir_ / "s.tmp";
    const fs::path to = dir_ / "s.store";
    std::ofstream(dir_ / "target") << "target";
    const std::pair<const char*, std::function<void()>> occupants[] = {
        {"file", [&] { std::ofstream(to) << "old"; }},
        {"directory", [&] { fs::create_directory(to); }},
        {"link to a file", [&] { fs::create_symlink(dir_ / "target", to); }},
    };
    for (const auto& [name, occupy] : occupants) {
        SCOPED_TRACE(name);
        occupy();
        const auto kind = kind_of(to);
        ASSERT_TRUE(write_private_file(from, "new"));
        auto r = rename_without_replacing(from, to);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "io: File exists (os error 17)");
        EXPECT_EQ(kind_of(to), kind);
        EXPECT_EQ(read_file(from).value(), "new");
        EXPECT_EQ(read_file(dir_ / "target").value(), "target");
        fs::remove(to);
    }
}

// Nothing, or a link that leads nowhere, takes the file; the link is
// replaced, not followed.
TEST_F(FilesTest, RenameWithoutReplacingFillsAFreeName) {
    const fs::path from = dir_ / "s.tmp";
    const fs::path to = dir_ / "s.store";
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling);
        if (dangling) fs::create_symlink(dir_ / "nowhere", to);
        ASSERT_TRUE(write_private_file(from, "new"));
        ASSERT_TRUE(rename_without_replacing(from, to));
        EXPECT_EQ(kind_of(to), S_IFREG);
        EXPECT_EQ(read_file(to).value(), "new");
        EXPECT_FALSE(fs::exists(from));
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
        fs::remove(to);
    }
}

}  // namespace
}  // namespace brivanholt::store
