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

// The whole content of the file.
std::expected<std::string, StoreError> read_file(const std::filesystem::path& path);

// Writes the bytes to a file only the owner may read (mode 0600, also when
// the file already existed) and flushes it to stable storage.
std::expected<void, StoreError> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, then flushes the directory that holds them where
// it can; only the rename decides success.
std::expected<void, StoreError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace brivanholt::store
