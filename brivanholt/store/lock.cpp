#include "brivanholt/store/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

namespace brivanholt::store {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval{10};

// Whether the name still leads to the file.
std::expected<bool, StoreError> still_named(const std::filesystem::path& path, const FileId& file) {
    auto named = named_file_id(path);
    if (!named) return std::unexpected(std::move(named.error()));
    return *named == file;
}

// Polls, since flock itself cannot wait for a bounded time.
std::expected<void, StoreError> flock_until(int fd, Clock::time_point deadline) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return std::unexpected(StoreError::io(errno));
        if (Clock::now() >= deadline) return std::unexpected(StoreError::busy());
        std::this_thread::sleep_for(kPollInterval);
    }
    return {};
}

// Fails with StoreError::Busy when the name leads elsewhere, or nowhere.
std::expected<void, StoreError> confirm_named(const std::filesystem::path& path, const FileId& file) {
    auto named = still_named(path, file);
    if (!named) return std::unexpected(std::move(named.error()));
    if (!*named) return std::unexpected(StoreError::busy());
    return {};
}

}  // namespace

std::expected<void, StoreError> StoreLock::confirm() const { return confirm_named(path_, file_); }

std::expected<void, StoreError> StoreLock::confirm_loaded(const std::filesystem::path& store) const {
    return loaded_ ? confirm_named(store, loaded_->id) : std::expected<void, StoreError>();
}

std::expected<StoreLock, StoreError> lock_store(const std::filesystem::path& store_path,
                                                std::chrono::milliseconds patience) {
    const std::filesystem::path path = lock_sibling(store_path);
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        // O_NOFOLLOW and O_NONBLOCK: a planted link is refused, a planted FIFO
        // does not block the open; both, and devices, fail the check below.
        Fd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        if (fd.get() < 0) return std::unexpected(StoreError::io(errno));
        struct stat st{};
        if (::fstat(fd.get(), &st) != 0) return std::unexpected(StoreError::io(errno));
        if (!S_ISREG(st.st_mode)) return std::unexpected(StoreError::not_regular_file());
        if (auto locked = flock_until(fd.get(), deadline); !locked) return std::unexpected(std::move(locked.error()));
        const FileId file{st.st_dev, st.st_ino};
        auto named = still_named(path, file);
        if (!named) return std::unexpected(std::move(named.error()));
        if (*named) return StoreLock(std::move(fd), path, file);
        // The name was replaced under the lock: try again, within the same
        // patience, so that a name replaced over and over cannot hold us.
        if (Clock::now() >= deadline) return std::unexpected(StoreError::busy());
    }
}

}  // namespace brivanholt::store
