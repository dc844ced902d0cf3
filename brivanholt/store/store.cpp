#include "brivanholt/store/store.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brivanholt/store/files.hpp"

namespace brivanholt::store::detail {

namespace {

using selvarind::crypto::EncryptedEnvelope;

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

// Large enough that the system calls cost little, small enough to stay in
// the processor's caches.
constexpr std::size_t kChunk = std::size_t{1} << 20;

}  // namespace

std::expected<StoreFile, StoreError> read_store_file(const std::filesystem::path& path) {
    auto text = map_file(path);
    if (!text) return std::unexpected(std::move(text.error()));
    auto file = selvarind::json::read_document<StoreFile>(text->view(), &*text);
    if (!file) return std::unexpected(StoreError::serialisation(file.error().to_string()));
    return std::move(*file);
}

std::expected<StoreFile, StoreError> parse_store_file(std::string_view text) {
    auto file = selvarind::json::read_document<StoreFile>(text);
    if (!file) return std::unexpected(StoreError::serialisation(file.error().to_string()));
    return std::move(*file);
}

void zero(void* data, std::size_t size) { sodium_memzero(data, size); }

std::expected<Wiped<std::vector<std::uint8_t>>, StoreError> open_envelope(StoreFile&& file, const StoreKey& key,
                                                                          const Timestamp& now) {
    auto plaintext = std::move(file.envelope).open(key.bytes(), now, store_context());
    if (!plaintext) return std::unexpected(StoreError::wrong_passphrase());
    return Wiped<std::vector<std::uint8_t>>(std::move(*plaintext));
}

std::expected<Wiped<std::vector<std::uint8_t>>, StoreError> open_plaintext(const std::filesystem::path& path,
                                                                           std::string_view passphrase,
                                                                           const Timestamp& now) {
    auto file = read_store_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    // Before any derivation, so an unknown format answers at once.
    if (file->format_version != kFormatVersion)
        return std::unexpected(StoreError::unsupported_format(file->format_version, kFormatVersion));
    auto key = derive_key(passphrase, file->salt, file->kdf);
    if (!key) return std::unexpected(std::move(key.error()));
    return open_envelope(std::move(*file), *key, now);
}

Salt random_salt() {
    Salt salt{};
    if (::getentropy(salt.data(), salt.size()) != 0) {
        const int error = errno;
        std::fprintf(stderr, "Error: %s (os error %d)\n", std::strerror(error), error);
        std::exit(101);
    }
    return salt;
}

std::expected<StoreFile, StoreError> seal_plaintext(Wiped<std::string> plaintext, const StoreKey& key,
                                                    const Salt& salt, const Timestamp& now) {
    auto envelope = [&] {
        const Wiped<std::string> text = std::move(plaintext);  // wiped when sealed
        return EncryptedEnvelope::seal(text.view(), key.bytes(), selvarind::contracts::KeyId::generate(), now,
                                       std::nullopt, store_context());
    }();
    if (!envelope) return std::unexpected(StoreError::crypto(envelope.error().message()));
    return StoreFile{kFormatVersion, kDefaultKdf, salt, std::move(*envelope)};
}

std::expected<void, StoreError> write_store_text(int fd, const StoreFile& file) {
    DescriptorSink sink(fd);
    selvarind::json::Writer writer(sink, kChunk);
    selvarind::json::codec<StoreFile>::write(writer, file);
    writer.flush();
    return sink.written();
}

std::expected<void, StoreError> write_store_file(const StoreFile& file, const std::filesystem::path& path) {
    const auto temporary = temporary_sibling(path);
    const auto written = write_private_file(temporary, [&](int fd) { return write_store_text(fd, file); });
    if (!written) return written;
    return replace_file(temporary, path);
}

}  // namespace brivanholt::store::detail
