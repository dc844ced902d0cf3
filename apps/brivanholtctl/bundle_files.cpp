#include "apps/brivanholtctl/bundle_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "apps/brivanholtctl/identity_commands.hpp"
#include "brivanholt/store/fd.hpp"
#include "brivanholt/store/files.hpp"
#include "brivanholt/store/store_error.hpp"

namespace brivanholtctl {

namespace {

using brivanholt::store::Fd;

std::unexpected<std::string> os_error(int error = errno) {
    return std::unexpected(brivanholt::store::os_error_text(error));
}

std::unexpected<std::string> too_large(std::size_t limit) {
    std::string shown = std::to_string(limit) + " bytes";
    if (limit % (std::size_t{1} << 30) == 0) shown = std::to_string(limit >> 30) + " GiB (" + shown + ")";
    return std::unexpected("bundle file is larger than " + shown);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file that a bundle is never written into, and what the refusal calls it.
struct Guarded {
    std::filesystem::path path;
    const char* what;
};

// The files beside the store that its changes write and lock: beside the
// file a symbolic link at the store's path names, where changes go.
std::array<Guarded, 2> files_beside(const std::filesystem::path& store) {
    const std::filesystem::path at = brivanholt::store::store_to_change(store);
    return {Guarded{brivanholt::store::temporary_sibling(at), "the store's temporary file"},
            Guarded{brivanholt::store::lock_sibling(at), "the store's lock file"}};
}

// The name that opening the path creates or opens: symbolic links at its
// last component followed, also when what they name is not there yet.
std::filesystem::path final_name(std::filesystem::path path) {
    constexpr int kMostLinks = 40;  // as the kernel follows
    for (int hop = 0; hop < kMostLinks; ++hop) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat da{}, db{};
    const auto dir = [](const std::filesystem::path& p) { return p.empty() ? std::filesystem::path(".") : p; };
    return ::stat(dir(a).c_str(), &da) == 0 && ::stat(dir(b).c_str(), &db) == 0 && same_file(da, db);
}

// Whether the two paths name one entry of one directory, however spelt.
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    return !a.filename().empty() && a.filename() == b.filename() && same_directory(a.parent_path(), b.parent_path());
}

std::unexpected<std::string> refusal(const Guarded& file, const std::filesystem::path& out) {
    return std::unexpected("refusing to write the bundle over " + std::string(file.what) + " " + path_text(out));
}

}  // namespace

std::expected<std::string, std::string> read_bundle_file(const std::filesystem::path& path, std::size_t limit) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return os_error();
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return os_error();
    const bool regular = S_ISREG(st.st_mode);
    if (regular && static_cast<std::uintmax_t>(st.st_size) > limit) return too_large(limit);

    // The buffer never grows beyond the limit; one more byte read on its own
    // tells a file of exactly `limit` bytes from a longer one.
    std::string content;
    std::size_t size = 0;
    std::size_t room = regular ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{64} << 10;
    for (;;) {
        room = std::min(room, limit);
        content.resize(room);
        while (size < room) {
            const ssize_t n = ::read(fd.get(), content.data() + size, room - size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return os_error();
            if (n == 0) {
                content.resize(size);
                return content;
            }
            size += static_cast<std::size_t>(n);
        }
        if (size == limit) {
            char extra = 0;
            ssize_t n = 0;
            do n = ::read(fd.get(), &extra, 1);
            while (n < 0 && errno == EINTR);
            if (n < 0) return os_error();
            if (n > 0) return too_large(limit);
            return content;
        }
        room *= 2;
    }
}

std::expected<void, std::string> write_bundle_file(const std::filesystem::path& out, std::string_view bytes,
                                                   const std::filesystem::path& store) {
    const auto beside = files_beside(store);
    // By name first, so that a file not there yet is not made.
    const std::filesystem::path name = final_name(out);
    for (const Guarded& file : beside)
        if (same_name(name, file.path)) return refusal(file, out);
    // Opened without truncating, so that a refusal leaves the file as it was.
    Fd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) return os_error();
    struct stat target{};
    if (::fstat(fd.get(), &target) != 0) return os_error();
    for (const Guarded& file : {Guarded{store, "the store file"}, beside[0], beside[1]}) {
        struct stat st{};
        if (::stat(file.path.c_str(), &st) == 0 && same_file(target, st)) return refusal(file, out);
    }
    // Devices and pipes have nothing to truncate.
    if (S_ISREG(target.st_mode) && ::ftruncate(fd.get(), 0) != 0) return os_error();
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error();
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (fd.close() != 0) return os_error();
    return {};
}

}  // namespace brivanholtctl
