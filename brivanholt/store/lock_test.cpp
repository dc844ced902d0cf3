/*
 * Tests lock_store, each test in a fresh temporary directory. The lock file must appear beside the
 * store as an empty private regular file. A second locker waits out its patience and then reports
 * busy, and a waiter gets the lock once the holder releases it. A lock file removed while held is
 * locked afresh. A planted link, FIFO or directory is refused, and the file a link points at is
 * left untouched.
 */
#include "brivanholt/store/lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "brivanholt/store/files.hpp"

namespace brivanholt::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so the pattern must be a writable array rather than a
        // string literal.
        char pattern[] = "/tmp/store-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        store_ = dir_ / "brivanholt.store";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    fs::path store_;
};

TEST_F(LockTest, TheLockFileIsMadeBesideTheStoreAndKept) {
    { ASSERT_TRUE(lock_store(store_)); }
    struct stat st{};
    ASSERT_EQ(::lstat((dir_ / "brivanholt.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_FALSE(fs::exists(store_));
}

TEST_F(LockTest, ASecondLockWaitsItsPatienceThenReportsBusy) {
    const auto first = lock_store(store_);
    ASSERT_TRUE(first);
    const auto started = std::chrono::steady_clock::now();
    const auto second = lock_store(store_, 200ms);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "store is busy: another command is changing it");
    // The full 200 ms must pass before Busy is reported, so the wait is not cut short.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
}

TEST_F(LockTest, AWaiterGetsTheLockOnceItIsReleased) {
    std::optional<StoreLock> first(lock_store(store_).value());
    std::thread holder([&] {
        std::this_thread::sleep_for(100ms);
        first.reset();
    });
    const auto second = lock_store(store_, 10s);
    holder.join();
    EXPECT_TRUE(second);
}

// A waiter that gets the lock of a file no longer at the name locks the file
// that is there now, which then keeps others out.
TEST_F(LockTest, ALockFileRemovedMeanwhileIsLockedAfresh) {
    std::optional<StoreLock> first(lock_store(store_).value());
    std::thread holder([&] {
        std::this_thread::sleep_for(100ms);
        // The name is removed before the lock is released. The waiter then flocks the orphaned
        // file, finds that the name no longer leads to it, and loops to create and lock a new one.
        fs::remove(lock_sibling(store_));
        first.reset();
    });
    const auto second = lock_store(store_, 10s);
    holder.join();
    ASSERT_TRUE(second);
    EXPECT_TRUE(fs::exists(lock_sibling(store_)));
    // With zero patience this fails only if the lock is held on the file that the name leads to
    // now.
    const auto third = lock_store(store_, 0ms);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().kind(), StoreError::Kind::Busy);
}

TEST_F(LockTest, OnlyARegularFileCarriesTheLock) {
    const fs::path lock = lock_sibling(store_);
    std::ofstream(dir_ / "victim") << "keep";
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { fs::create_symlink(dir_ / "victim", lock); }, "io: Too many levels of symbolic links (os error 40)"},
        {[&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "io: not a regular file"},
        {[&] { fs::create_directory(lock); }, "io: Is a directory (os error 21)"},
    };
    for (const auto& [plant, message] : cases) {
        SCOPED_TRACE(message);
        plant();
        const auto locked = lock_store(store_, 0ms);
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().message(), message);
        fs::remove(lock);
    }
    EXPECT_EQ(read_file(dir_ / "victim").value(), "keep");
}

}  // namespace
}  // namespace brivanholt::store
