#pragma once
// File operations of the store: whole-file reads, and replacing the store
// through a private temporary sibling.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "brivanholt/store/fd.hpp"
#include "brivanholt/store/store_error.hpp"
#include "selvarind/json/reader.hpp"

namespace brivanholt::store {

// A file as the system knows it, whatever names lead to it.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// A file kept open: while it is, its device and inode numbers stay its
// own. A file that is neither named nor open any more gives its inode
// number up, and a file made later may get it.
struct HeldFile {
    Fd fd;
    FileId id;
};

// The file that the path names, a symbolic link itself rather than what it
// names; none when nothing is there.
std::expected<std::optional<FileId>, StoreError> named_file_id(const std::filesystem::path& path);

// A file's whole content: mapped into memory where the file is a regular
// one, so that its text is never copied, and read otherwise (a pipe). The
// mapped pages that a reader has passed are let go, so that a store file of
// hundreds of megabytes never lies in memory whole; the file itself still
// holds them, should an error need to be placed.
class FileText final : public selvarind::json::TextRelease {
public:
    // The content of the file open for reading at `fd`.
    static std::expected<FileText, StoreError> of(int fd);

    FileText(FileText&& other) noexcept;
    FileText& operator=(FileText&&) = delete;
    ~FileText();

    std::string_view view() const { return mapped_ != nullptr ? std::string_view(mapped_, size_) : read_; }
    void release_before(std::size_t index) override;

private:
    FileText() = default;

    const char* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;  // mapped bytes already let go
    std::string read_;
};

// The whole content of the file, mapped or read. `hold`, when given, gets
// the file read, kept open.
std::expected<FileText, StoreError> map_file(const std::filesystem::path& path, HeldFile* hold = nullptr);

// The sibling a save writes before renaming it over the store: the last
// component's extension replaced by "tmp" (appended when there is none).
// A path whose extension already is "tmp" gets ".tmp" appended, so the
// store itself is never written in place.
std::filesystem::path temporary_sibling(const std::filesystem::path& store_path);

// The file beside the store that carries its lock (lock.hpp), by the same
// rule with "lock": brivanholt.store gives brivanholt.lock.
std::filesystem::path lock_sibling(const std::filesystem::path& store_path);

// Whether the path's last component ends in ".tmp" or ".lock": such a name
// is, or may become, a file beside another store, which that store's saves
// and locks would replace.
bool has_sibling_name(const std::filesystem::path& path);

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
// clobbered; a directory there is left alone and fails with EISDIR. A
// write that fails once the file is made removes it (remove_if_same), so
// that no file of it stays.
std::expected<void, StoreError> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// The same with the content written by `produce` into the open descriptor;
// the file written is returned, closed once and still held open.
using FileProducer = std::function<std::expected<void, StoreError>(int fd)>;
std::expected<HeldFile, StoreError> write_private_file(const std::filesystem::path& path,
                                                       const FileProducer& produce);

// Unlinks the path if it still names the file: a name that someone else has
// taken over meanwhile is left to them.
void remove_if_same(const std::filesystem::path& path, const FileId& file);

// Writes all the bytes to the open descriptor.
std::expected<void, StoreError> write_all(int fd, std::string_view bytes);

// Renames `from` over `to`, then flushes the directory that holds them where
// it can; only the rename decides success.
std::expected<void, StoreError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The store that a command changes at the path: for a symbolic link, the
// file it names, so that its lock, its temporary file and the rename go
// beside that file, the link stays and the store it names gets the change.
// A link that names nothing is left for the load to report.
std::filesystem::path store_to_change(const std::filesystem::path& store);

// As replace_file, but only when nothing is at `to`: anything there fails
// with EEXIST and stays as it was. A dangling symbolic link counts as nothing
// and is replaced, as replace_file would.
std::expected<void, StoreError> rename_without_replacing(const std::filesystem::path& from,
                                                         const std::filesystem::path& to);

}  // namespace brivanholt::store
