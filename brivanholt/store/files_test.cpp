#include "brivanholt/store/files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace brivanholt::store {
namespace {

namespace fs = std::filesystem;

TEST(TemporarySibling, NamingRule) {
    const struct {
        const char* store;
        const char* tmp;
    } cases[] = {
        {"brivanholt.store", "brivanholt.tmp"},
        {"trust", "trust.tmp"},
        {".store", ".store.tmp"},
        {"a.b.store", "a.b.tmp"},
        {"dir/name.store", "dir/name.tmp"},
        {"dir.d/name", "dir.d/name.tmp"},
        {"/abs/x.store", "/abs/x.tmp"},
        {"a.", "a.tmp"},
        {"..store", "..tmp"},
        // Never the store path itself, so the store is not written in place.
        {"x.tmp", "x.tmp.tmp"},
        {"dir/.tmp", "dir/.tmp.tmp"},
        {"x.TMP", "x.tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        EXPECT_EQ(temporary_sibling(c.store), fs::path(c.tmp));
    }
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/store-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static mode_t mode_of(const fs::path& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    fs::path dir_;
};

TEST_F(FilesTest, ReadMissingFileReportsSystemText) {
    auto r = read_file(dir_ / "absent");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "io: No such file or directory (os error 2)");
}

TEST_F(FilesTest, ReadDirectoryFails) {
    auto r = read_file(dir_);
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

// A pipe has no size to go by: the content is read until its end however
// long it is.
TEST_F(FilesTest, ReadsPastTheSizeTheFileShowed) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string content(200'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << content; });
    auto read = read_file(fifo);
    writer.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, content);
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

TEST_F(FilesTest, WriteDoesNotFollowALink) {
    std::ofstream(dir_ / "victim") << "keep";
    fs::create_symlink(dir_ / "victim", dir_ / "link");
    auto r = write_private_file(dir_ / "link", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_error(), ELOOP);
    EXPECT_EQ(read_file(dir_ / "victim").value(), "keep");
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
        for (const fs::path& p : {dir_, box, box / "s.tmp", box / "s.store"})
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

}  // namespace
}  // namespace brivanholt::store
