#pragma once
// The lock that a command changing a store holds from before it reads the
// store until its save has renamed the new file into place, so that two such
// commands never interleave and lose one another's change. Commands that only
// read take no lock: a save replaces the store by a rename, so they see the
// old file or the new one, whole.
//
// The lock is an flock(2) on a file of its own beside the store, its lock
// sibling (brivanholt.store gives brivanholt.lock). The store file cannot
// carry it: every save replaces that file, and `identity create` must lock
// before any store exists. The lock file is empty and is made with mode 0600
// on first use. It is never removed: a command that removed it while another
// waited on it would let a third lock a new file of the same name meanwhile.
// A command that finds the name no longer leading to the file it locked
// (someone removed or replaced it) locks afresh. Should that happen while
// a command holds the lock, another may lock the new file and change the
// store meanwhile: so a save confirms before it writes its temporary file,
// and again right before it replaces the store, that the name still leads to
// the file it holds, and fails otherwise. A lock file moved aside and put
// back passes that check, though another command may have changed the store
// meanwhile: so a load under the lock notes the store file it read, and the
// save confirms right before the rename that the store's name still leads
// to that file. Only a change in the few system calls between those last
// checks and the rename goes unseen.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>

#include "brivanholt/store/fd.hpp"
#include "brivanholt/store/files.hpp"
#include "brivanholt/store/store_error.hpp"

namespace brivanholt::store {

// How long a command waits for another to finish changing the store.
inline constexpr std::chrono::milliseconds kLockPatience{10'000};

// Holds the lock until it is released.
class StoreLock {
public:
    StoreLock(Fd fd, std::filesystem::path path, FileId file)
        : fd_(std::move(fd)), path_(std::move(path)), file_(file) {}

    // Whether the lock file's name still leads to the file held locked: one
    // lstat. Fails with StoreError::Busy when it does not, for then another
    // command may hold the lock of the file the name leads to now.
    std::expected<void, StoreError> confirm() const;

    // Keeps the store file that a load under this lock read, held open so
    // that no file made later can take its inode number.
    void note_loaded(HeldFile store) { loaded_ = std::move(store); }

    // Whether the store's name still leads to the file the load noted, if one
    // was noted: one lstat. Fails with StoreError::Busy when it does not, for
    // then another command has replaced the store since.
    std::expected<void, StoreError> confirm_loaded(const std::filesystem::path& store) const;

private:
    Fd fd_;
    std::filesystem::path path_;
    FileId file_;
    std::optional<HeldFile> loaded_;
};

// Waits up to `patience` for the lock of the store at the path; then fails
// with StoreError::Busy. Failing to open the lock file is an io error.
std::expected<StoreLock, StoreError> lock_store(const std::filesystem::path& store_path,
                                                std::chrono::milliseconds patience = kLockPatience);

}  // namespace brivanholt::store
