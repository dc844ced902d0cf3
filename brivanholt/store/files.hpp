#pragma once
// File operations of the store: whole-file reads, and replacing the store
// through a private temporary sibling.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "brivanholt/store/store_error.hpp"

namespace brivanholt::store {

// The sibling a save writes before renaming it over the store: the last
// component's extension replaced by "tmp" (appended when there is none).
// A path whose extension already is "tmp" gets ".tmp" appended, so the
// store itself is never written in place.
std::filesystem::path temporary_sibling(const std::filesystem::path& store_path);

// The file beside the store that carries its lock (lock.hpp), by the same
// rule with "lock": brivanholt.store gives brivanholt.lock.
std::filesystem::path lock_sibling(const std::filesystem::path& store_path);

// Opens the path for reading as read_file does: without waiting on a FIFO
// or device, and only when it names a regular file once links are followed.
// A directory fails with EISDIR, any other kind with "not a regular file".
std::expected<void, StoreError> check_regular_file(const std::filesystem::path& path);

// The whole content of the regular file at the path (see check_regular_file).
std::expected<std::string, StoreError> read_file(const std::filesystem::path& path);

// Writes the bytes to a new file that only the owner may read (mode 0600,
// whatever the umask) and flushes it to stable storage. Whatever an
// interrupted save or anyone else left at the path is unlinked first and the
// file is then created exclusively, so that nothing planted there (a hard
// link, a symbolic link, a FIFO) is written through, blocks the write, or is
// clobbered; a directory there is left alone and fails with EISDIR.
std::expected<void, StoreError> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, then flushes the directory that holds them where
// it can; only the rename decides success.
std::expected<void, StoreError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// As replace_file, but only when nothing is at `to`: anything there fails
// with EEXIST and stays as it was. A dangling symbolic link counts as nothing
// and is replaced, as replace_file would.
std::expected<void, StoreError> rename_without_replacing(const std::filesystem::path& from,
                                                         const std::filesystem::path& to);

}  // namespace brivanholt::store
