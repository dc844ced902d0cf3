#include "brivanholt/store/store.hpp"

#include "brivanholt/store/files.hpp"
#include "selvarind/bytes/random.hpp"

namespace brivanholt::store::detail {

namespace {

using selvarind::crypto::EncryptedEnvelope;

std::vector<std::string> store_context() { return {std::string(kStoreContext)}; }

std::expected<StoreFile, StoreError> read_store_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return parse_store_file(*bytes);
}

}  // namespace

std::expected<StoreFile, StoreError> parse_store_file(std::string_view text) {
    auto file = selvarind::json::read_document<StoreFile>(text);
    if (!file) return std::unexpected(StoreError::serialisation(file.error().to_string()));
    return std::move(*file);
}

std::string write_store_file(const StoreFile& file) {
    // The ciphertext is nearly all of the text: with room for it and the few
    // other members reserved at once, nothing is copied while writing.
    constexpr std::size_t kOtherMembers = 1024;
    const auto& ciphertext = file.envelope.ciphertext;
    selvarind::json::Writer writer;
    writer.reserve(selvarind::json::byte_array_text_size(ciphertext.data(), ciphertext.size()) + kOtherMembers);
    selvarind::json::codec<StoreFile>::write(writer, file);
    return writer.take();
}

std::expected<Secret<std::vector<std::uint8_t>>, StoreError> open_plaintext(const std::filesystem::path& path,
                                                                            std::string_view passphrase,
                                                                            const Timestamp& now) {
    auto file = read_store_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    // Before any derivation, so an unknown format answers at once.
    if (file->format_version != kFormatVersion)
        return std::unexpected(StoreError::unsupported_format(file->format_version, kFormatVersion));
    auto key = derive_key(passphrase, file->salt, file->kdf);
    if (!key) return std::unexpected(std::move(key.error()));
    // Decrypted in place: the plaintext takes over the ciphertext's buffer.
    auto plaintext = std::move(file->envelope).open(key->reveal(), now, store_context());
    if (!plaintext) return std::unexpected(StoreError::wrong_passphrase());
    return Secret<std::vector<std::uint8_t>>(std::move(*plaintext));
}

Salt random_salt() { return selvarind::bytes::random_bytes<32>(); }

std::expected<void, StoreError> seal_and_write(std::string_view plaintext, const StoreKey& key, const Salt& salt,
                                               const std::filesystem::path& path, const Timestamp& now,
                                               Existing existing) {
    auto envelope = EncryptedEnvelope::seal(plaintext, key.reveal(), selvarind::contracts::KeyId::generate(), now,
                                            std::nullopt, store_context());
    if (!envelope) return std::unexpected(StoreError::crypto(envelope.error().message()));
    const StoreFile file{kFormatVersion, kDefaultKdf, salt, std::move(*envelope)};
    const std::string bytes = write_store_file(file);
    const auto temporary = temporary_sibling(path);
    if (auto written = write_private_file(temporary, bytes); !written) return written;
    return existing == Existing::replace ? replace_file(temporary, path) : rename_without_replacing(temporary, path);
}

}  // namespace brivanholt::store::detail
