#include "brivanholt/store/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace brivanholt::store {

namespace {

constexpr mode_t kPrivateMode = 0600;

// Closes the descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, reporting the error a deferred write may surface here.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

std::unexpected<StoreError> last_os_error() { return std::unexpected(StoreError::io(errno)); }

std::expected<void, StoreError> make_private(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return last_os_error();
    if ((st.st_mode & 07777) != kPrivateMode && ::fchmod(fd, kPrivateMode) != 0) return last_os_error();
    return {};
}

// Best effort: by now the rename has replaced the store, so a directory
// that cannot be opened (no read permission) or flushed must not turn the
// save into a reported failure.
void sync_directory(const std::filesystem::path& dir) {
    const Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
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

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& store_path) {
    std::string text = store_path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const std::size_t slash = text.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(text).substr(start);
    if (name.empty() || name == "." || name == ".." || name == "/") return store_path;

    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return text + ".tmp";
    if (name.substr(dot + 1) == "tmp") return text + ".tmp";
    return text.substr(0, start + dot) + ".tmp";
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

std::expected<FileText, StoreError> map_file(const std::filesystem::path& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return last_os_error();
    return FileText::of(fd.get());
}

std::expected<std::string, StoreError> read_file(const std::filesystem::path& path) {
    auto text = map_file(path);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::string(text->view());
}

std::expected<void, StoreError> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_private_file(path, [&](int fd) { return write_all(fd, bytes); });
}

std::expected<void, StoreError> write_private_file(const std::filesystem::path& path, const FileProducer& produce) {
    // O_NOFOLLOW: a planted link must not redirect the write into another file.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kPrivateMode));
    if (fd.get() < 0) return last_os_error();
    if (auto ok = make_private(fd.get()); !ok) return ok;
    if (auto ok = produce(fd.get()); !ok) return ok;
    if (::fsync(fd.get()) != 0) return last_os_error();
    if (fd.close() != 0) return last_os_error();
    return {};
}

std::expected<void, StoreError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    sync_directory(to.parent_path());
    return {};
}

}  // namespace brivanholt::store
