#include "brivanholt/store/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "brivanholt/store/fd.hpp"

namespace brivanholt::store {

namespace {

constexpr mode_t kPrivateMode = 0600;

std::unexpected<StoreError> last_os_error() { return std::unexpected(StoreError::io(errno)); }

// Best effort: by now the rename has replaced the store, so a directory
// that cannot be opened (no read permission) or flushed must not turn the
// save into a reported failure.
void sync_directory(const std::filesystem::path& dir) {
    const Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

// The extensions of the files beside a store.
constexpr std::string_view kTemporaryExtension = "tmp";
constexpr std::string_view kLockExtension = "lock";

// The path's text without trailing slashes, and where its last component
// starts in it.
std::pair<std::string, std::size_t> last_component(const std::filesystem::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const std::size_t slash = text.rfind('/');
    return {std::move(text), slash == std::string::npos ? 0 : slash + 1};
}

// The store path with the extension of its last component replaced by
// `extension`, or with it appended when there is none or it already is
// `extension`, so that the sibling is never the store itself.
std::filesystem::path sibling(const std::filesystem::path& store_path, std::string_view extension) {
    const auto [text, start] = last_component(store_path);
    const std::string_view name = std::string_view(text).substr(start);
    if (name.empty() || name == "." || name == ".." || name == "/") return store_path;

    const std::string suffix = "." + std::string(extension);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return text + suffix;
    if (name.substr(dot + 1) == extension) return text + suffix;
    return text.substr(0, start + dot) + suffix;
}

// O_NONBLOCK: opening a FIFO does not wait for a writer. The kind of file is
// checked before a byte is read, so that neither a FIFO nor a device such as
// /dev/zero can hang the load or fill the memory.
std::expected<Fd, StoreError> open_regular_file(const std::filesystem::path& path, struct stat& st) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return last_os_error();
    if (::fstat(fd.get(), &st) != 0) return last_os_error();
    if (S_ISDIR(st.st_mode)) return std::unexpected(StoreError::io(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(StoreError::not_regular_file());
    return fd;
}

// Unlinks whatever is at the path, then creates the file exclusively and
// without following a link, readable by the owner only (a file system that
// cannot say so fails, and the file goes).
std::expected<HeldFile, StoreError> create_private_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_os_error();  // EISDIR for a directory
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode));
    if (fd.get() < 0) return last_os_error();
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return last_os_error();
    HeldFile file{std::move(fd), FileId{st.st_dev, st.st_ino}};
    if ((st.st_mode & 07777) != kPrivateMode && ::fchmod(file.fd.get(), kPrivateMode) != 0) {
        const auto failed = last_os_error();
        remove_if_same(path, file.id);
        return failed;
    }
    return file;
}

// Writes and flushes the file just made, and closes its descriptor; the one
// returned holds the file open still.
std::expected<Fd, StoreError> fill_private_file(Fd& fd, const FileProducer& produce) {
    if (auto ok = produce(fd.get()); !ok) return std::unexpected(std::move(ok.error()));
    if (::fsync(fd.get()) != 0) return last_os_error();
    Fd held(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (held.get() < 0) return last_os_error();
    // A deferred write error may surface at the close.
    if (fd.close() != 0) return last_os_error();
    return held;
}

// Reads until the end of the file. Straight into the result, whose bytes are
// not cleared first; one byte of room beyond the expected size tells the end
// of the file from a file that grew meanwhile.
std::expected<std::string, StoreError> read_all(int fd, std::size_t expected) {
    std::string content;
    std::size_t room = expected + 1;
    int error = 0;
    for (bool done = false; !done && error == 0; room *= 2) {
        const std::size_t filled = content.size();
        content.resize_and_overwrite(room, [&](char* data, std::size_t size) {
            std::size_t at = filled;
            while (at < size) {
                const ssize_t n = ::read(fd, data + at, size - at);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    error = n < 0 ? errno : 0;
                    done = true;
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
            return at;
        });
    }
    if (error != 0) return std::unexpected(StoreError::io(error));
    return content;
}

bool is_dangling_link(const std::filesystem::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0 &&
           errno == ENOENT;
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& store_path) {
    return sibling(store_path, kTemporaryExtension);
}

std::filesystem::path lock_sibling(const std::filesystem::path& store_path) {
    return sibling(store_path, kLockExtension);
}

bool has_sibling_name(const std::filesystem::path& path) {
    const auto [text, start] = last_component(path);
    const std::string_view name = std::string_view(text).substr(start);
    return std::ranges::any_of(std::array{kTemporaryExtension, kLockExtension}, [&](std::string_view extension) {
        return name.size() > extension.size() && name.ends_with(extension) &&
               name[name.size() - extension.size() - 1] == '.';
    });
}

std::expected<std::optional<FileId>, StoreError> named_file_id(const std::filesystem::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) return FileId{st.st_dev, st.st_ino};
    if (errno == ENOENT) return std::nullopt;
    return last_os_error();
}

void remove_if_same(const std::filesystem::path& path, const FileId& file) {
    const auto named = named_file_id(path);
    if (named && *named == file) ::unlink(path.c_str());
}

std::expected<void, StoreError> check_regular_file(const std::filesystem::path& path) {
    struct stat st{};
    if (auto fd = open_regular_file(path, st); !fd) return std::unexpected(std::move(fd.error()));
    return {};
}

std::expected<void, StoreError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<FileText, StoreError> FileText::of(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return last_os_error();
    const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    FileText text;
    if (S_ISREG(st.st_mode) && size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            ::madvise(mapped, size, MADV_SEQUENTIAL);
            text.mapped_ = static_cast<const char*>(mapped);
            text.size_ = size;
            return text;
        }
    }
    auto content = read_all(fd, size);
    if (!content) return std::unexpected(std::move(content.error()));
    text.read_ = std::move(*content);
    return text;
}

FileText::FileText(FileText&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      size_(other.size_),
      released_(other.released_),
      read_(std::move(other.read_)) {}

FileText::~FileText() {
    if (mapped_ != nullptr) ::munmap(const_cast<char*>(mapped_), size_);
}

void FileText::release_before(std::size_t index) {
    if (mapped_ == nullptr) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t end = std::min(index, size_) / page * page;
    // Unchanged pages of a file mapping come back from the file if touched.
    if (end > released_) ::madvise(const_cast<char*>(mapped_) + released_, end - released_, MADV_DONTNEED);
    released_ = std::max(released_, end);
}

std::expected<FileText, StoreError> map_file(const std::filesystem::path& path, HeldFile* hold) {
    struct stat st{};
    auto fd = open_regular_file(path, st);
    if (!fd) return std::unexpected(std::move(fd.error()));
    auto text = FileText::of(fd->get());
    if (text && hold != nullptr) *hold = HeldFile{std::move(*fd), FileId{st.st_dev, st.st_ino}};
    return text;
}

std::expected<std::string, StoreError> read_file(const std::filesystem::path& path) {
    auto text = map_file(path);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::string(text->view());
}

std::expected<void, StoreError> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
    auto written = write_private_file(path, [&](int fd) { return write_all(fd, bytes); });
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

std::expected<HeldFile, StoreError> write_private_file(const std::filesystem::path& path,
                                                       const FileProducer& produce) {
    auto file = create_private_file(path);
    if (!file) return file;
    auto held = fill_private_file(file->fd, produce);
    if (!held) {
        remove_if_same(path, file->id);
        return std::unexpected(std::move(held.error()));
    }
    return HeldFile{std::move(*held), file->id};
}

std::expected<void, StoreError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    sync_directory(to.parent_path());
    return {};
}

std::filesystem::path store_to_change(const std::filesystem::path& store) {
    std::error_code error;
    if (!std::filesystem::is_symlink(store, error)) return store;
    auto target = std::filesystem::canonical(store, error);
    return error ? store : target;
}

std::expected<void, StoreError> rename_without_replacing(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) {
    if (is_dangling_link(to)) return replace_file(from, to);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL) return last_os_error();
        // A file system without no-replace renames: a second hard link is
        // refused the same way when the name is taken.
        if (::link(from.c_str(), to.c_str()) != 0) return last_os_error();
        ::unlink(from.c_str());
    }
    sync_directory(to.parent_path());
    return {};
}

}  // namespace brivanholt::store
