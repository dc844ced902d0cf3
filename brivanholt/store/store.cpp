#include "brivanholt/store/store.hpp"

#include "brivanholt/store/files.hpp"
#include "selvarind/bytes/random.hpp"

namespace brivanholt::store::detail {

namespace {

using selvarind::crypto::EncryptedEnvelope;
using selvarind::crypto::EnvelopeSealer;

// The ciphertext is written last, after everything else of the file.
static_assert(selvarind::json::record_of<StoreFile>.size == 4 &&
              std::get<3>(selvarind::json::record_of<StoreFile>.fields).name == "envelope");
static_assert(selvarind::json::record_of<EncryptedEnvelope>.size == 9 &&
              std::get<8>(selvarind::json::record_of<EncryptedEnvelope>.fields).name == "ciphertext");

std::vector<std::string> store_context() { return {std::string(kStoreContext)}; }

// Hands the text to the open descriptor, keeping the first failure; the
// writer cannot fail, so it is asked for afterwards.
class DescriptorSink final : public selvarind::json::Sink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    void write(std::string_view chunk) override {
        if (written_) written_ = write_all(fd_, chunk);
    }
    const std::expected<void, StoreError>& written() const { return written_; }

private:
    int fd_;
    std::expected<void, StoreError> written_;
};

// Encrypts each piece of plaintext that the state's writer hands over and
// writes it on as elements of the ciphertext.
class SealingSink final : public selvarind::json::Sink {
public:
    SealingSink(EnvelopeSealer& sealer, selvarind::json::Writer& file) : sealer_(sealer), file_(file) {}
    void write(std::string_view chunk) override {
        ciphertext_.resize(chunk.size());
        sealer_.encrypt(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), ciphertext_.data());
        file_.byte_elements(ciphertext_.data(), ciphertext_.size());
    }

private:
    EnvelopeSealer& sealer_;
    selvarind::json::Writer& file_;
    std::vector<std::uint8_t> ciphertext_;
};

// Large enough that the system calls cost little, small enough to stay in
// the processor's caches.
constexpr std::size_t kChunk = std::size_t{1} << 20;

}  // namespace

std::expected<StoreFile, StoreError> read_store_file(const std::filesystem::path& path, HeldFile* read) {
    auto text = map_file(path, read);
    if (!text) return std::unexpected(std::move(text.error()));
    auto file = selvarind::json::read_document<StoreFile>(text->view(), &*text);
    if (!file) return std::unexpected(StoreError::serialisation(file.error().to_string()));
    return std::move(*file);
}

std::expected<Secret<std::vector<std::uint8_t>>, StoreError> open_envelope(StoreFile&& file, const StoreKey& key,
                                                                           const Timestamp& now) {
    auto plaintext = std::move(file.envelope).open(key.reveal(), now, store_context());
    if (!plaintext) return std::unexpected(StoreError::wrong_passphrase());
    return Secret<std::vector<std::uint8_t>>(std::move(*plaintext));
}

std::expected<Secret<std::vector<std::uint8_t>>, StoreError> open_plaintext(const std::filesystem::path& path,
                                                                            std::string_view passphrase,
                                                                            const Timestamp& now, HeldFile* read) {
    auto file = read_store_file(path, read);
    if (!file) return std::unexpected(std::move(file.error()));
    // Before any derivation, so an unknown format answers at once.
    if (file->format_version != kFormatVersion)
        return std::unexpected(StoreError::unsupported_format(file->format_version, kFormatVersion));
    auto key = derive_key(passphrase, file->salt, file->kdf);
    if (!key) return std::unexpected(std::move(key.error()));
    return open_envelope(std::move(*file), *key, now);
}

Salt random_salt() { return selvarind::bytes::random_bytes<32>(); }

std::expected<EnvelopeSealer, StoreError> begin_seal(const StoreKey& key, const Timestamp& now) {
    auto sealer = EnvelopeSealer::begin(key.reveal(), selvarind::contracts::KeyId::generate(), now, std::nullopt,
                                        store_context());
    if (!sealer) return std::unexpected(StoreError::crypto(sealer.error().message()));
    return std::move(*sealer);
}

std::expected<void, StoreError> write_store_text(int fd, EnvelopeSealer& sealer, const Salt& salt,
                                                 const StateWriter& write_state) {
    namespace json = selvarind::json;
    DescriptorSink file_sink(fd);
    json::Writer file(file_sink, kChunk);
    // The file's text with an empty ciphertext ends in that empty array and
    // the two records' ends: the ciphertext's elements go in between.
    const std::string head = json::write_compact(StoreFile{kFormatVersion, kDefaultKdf, salt, sealer.envelope()});
    constexpr std::string_view kEnd = "}}";
    file.raw(std::string_view(head).substr(0, head.size() - kEnd.size() - 2));
    file.begin_array();
    {
        SealingSink sealing(sealer, file);
        json::Writer plaintext(sealing, kChunk, json::Writer::Growth::wiping);
        write_state(plaintext);
        plaintext.flush();
    }
    const auto tag = sealer.finish();
    file.byte_elements(tag.data(), tag.size());
    file.end_array();
    file.raw(kEnd);
    file.flush();
    return file_sink.written();
}

namespace {

std::expected<void, StoreError> confirm_lock(const StoreLock* lock) {
    return lock != nullptr ? lock->confirm() : std::expected<void, StoreError>();
}

// Right before the rename: the lock is still the store's, the store is
// still the file loaded under it (a lock file moved aside and put back
// passes the first check), and the temporary name still leads to the file
// just written, which another save could have replaced with its own.
// Both files are held open, so neither inode number can have passed to a
// file made since.
std::expected<void, StoreError> confirm_before_rename(const std::filesystem::path& path,
                                                      const std::filesystem::path& temporary, const FileId& written,
                                                      const StoreLock* lock) {
    if (lock != nullptr) {
        if (auto held = lock->confirm(); !held) return held;
        if (auto loaded = lock->confirm_loaded(path); !loaded) return loaded;
    }
    const auto named = named_file_id(temporary);
    if (!named) return std::unexpected(named.error());
    if (*named != written) return std::unexpected(StoreError::busy());
    return {};
}

std::expected<void, StoreError> rename_into_place(const std::filesystem::path& temporary,
                                                  const std::filesystem::path& path, Existing existing) {
    return existing == Existing::replace ? replace_file(temporary, path) : rename_without_replacing(temporary, path);
}

}  // namespace

std::expected<void, StoreError> write_store_file(const std::filesystem::path& path, EnvelopeSealer& sealer,
                                                 const Salt& salt, const StateWriter& write_state, Existing existing,
                                                 const StoreLock* lock) {
    // A command whose lock lost its name leaves the temporary file alone:
    // the command that holds the lock now may be writing it.
    if (auto held = confirm_lock(lock); !held) return held;
    const auto temporary = temporary_sibling(path);
    const auto written =
        write_private_file(temporary, [&](int fd) { return write_store_text(fd, sealer, salt, write_state); });
    if (!written) return std::unexpected(std::move(written.error()));
    auto saved = confirm_before_rename(path, temporary, written->id, lock);
    if (saved) saved = rename_into_place(temporary, path, existing);
    // A file that never took the store's place holds a state nobody sees.
    if (!saved) remove_if_same(temporary, written->id);
    return saved;
}

}  // namespace brivanholt::store::detail
