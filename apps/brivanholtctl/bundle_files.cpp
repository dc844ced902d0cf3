#include "apps/brivanholtctl/bundle_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "apps/brivanholtctl/identity_commands.hpp"
#include "brivanholt/store/fd.hpp"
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
    // Opened without truncating, so that a refusal leaves the file as it was.
    Fd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) return os_error();
    struct stat target{}, store_file{};
    if (::fstat(fd.get(), &target) != 0) return os_error();
    if (::stat(store.c_str(), &store_file) == 0 && same_file(target, store_file))
        return std::unexpected("refusing to write the bundle over the store file " + path_text(out));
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
