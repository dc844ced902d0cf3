#pragma once
// The file input and output of the bundle commands. Failures are the texts
// the commands report: the operating system's "{text} (os error {n})", bare,
// or one of the two refusals below.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivanholtctl {

// Far above any real bundle (100 000 identities make about 100 MB, written
// pretty), and low enough that a file that never ends fails before memory runs out.
inline constexpr std::size_t kBundleFileLimit = std::size_t{1} << 30;

// The whole file, which may be a pipe or a device: reading stops with
// "bundle file is larger than 1 GiB (1073741824 bytes)" (the given limit)
// once more than `limit` bytes arrive, and a regular file that large is
// refused without being read.
std::expected<std::string, std::string> read_bundle_file(const std::filesystem::path& path,
                                                         std::size_t limit = kBundleFileLimit);

// Writes the bytes to `out`, created with mode 0666 before the umask or
// truncated, in place. Refuses, before anything is written, the store itself
// under any name (same device and inode), and the same way the two files
// beside it that its changes use, its temporary file and its lock file;
// these also by name, however spelt and through symbolic links at its end,
// so that neither is made when it is not there. A bundle written over the
// store would replace the only copy of the owner's identity; one written
// into the temporary file of a save under way would be renamed over it; the
// lock file must stay empty.
std::expected<void, std::string> write_bundle_file(const std::filesystem::path& out, std::string_view bytes,
                                                   const std::filesystem::path& store);

}  // namespace brivanholtctl
