#pragma once
// Loading and saving a program state through a passphrase-encrypted store
// file. Generic over the state: anything the JSON record engine reads and
// writes. Nothing is kept between calls.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivanholt/store/kdf.hpp"
#include "brivanholt/store/store_error.hpp"
#include "brivanholt/store/store_file.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/json/record.hpp"

namespace brivanholt::store {

using selvarind::contracts::Timestamp;

// Overwrites the buffer with zeros: first its length, then its whole
// capacity, so no byte of the allocation survives its release.
template <class Buffer>
void wipe(Buffer& buffer);

// A byte buffer holding plaintext, wiped when released.
template <class Buffer>
class Wiped {
public:
    explicit Wiped(Buffer buffer) : buffer_(std::move(buffer)) {}
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    Wiped(Wiped&& other) noexcept : buffer_(std::exchange(other.buffer_, Buffer{})) {}
    Wiped& operator=(Wiped&&) = delete;
    ~Wiped() { wipe(buffer_); }

    std::string_view view() const {
        return {reinterpret_cast<const char*>(buffer_.data()), buffer_.size()};
    }

private:
    Buffer buffer_;
};

namespace detail {

void zero(void* data, std::size_t size);

// Reads the store file: mapped, and let go of as its text is read, so that
// only the decoded record is kept.
std::expected<StoreFile, StoreError> read_store_file(const std::filesystem::path& path);

// Opens the file's envelope under the key; the plaintext takes over the
// ciphertext's buffer.
std::expected<Wiped<std::vector<std::uint8_t>>, StoreError> open_envelope(StoreFile&& file, const StoreKey& key,
                                                                          const Timestamp& now);

// Reads the store file, checks its version, derives its key and opens its
// envelope: everything of a load up to the state's own JSON.
std::expected<Wiped<std::vector<std::uint8_t>>, StoreError> open_plaintext(const std::filesystem::path& path,
                                                                           std::string_view passphrase,
                                                                           const Timestamp& now);

// A fresh salt from the operating system's random source.
Salt random_salt();

// Writes a state into the plaintext writer it is given.
using StateWriter = std::function<void(selvarind::json::Writer&)>;

// Begins sealing a store's plaintext under the key: a fresh key id and the
// store's context.
std::expected<selvarind::crypto::EnvelopeSealer, StoreError> begin_seal(const StoreKey& key, const Timestamp& now);

// Writes the store file's compact text to the open descriptor. The state is
// written, encrypted and encoded a megabyte at a time, so that neither its
// plaintext nor the file's text ever lies in memory whole; the plaintext
// buffer is wiped when released.
std::expected<void, StoreError> write_store_text(int fd, selvarind::crypto::EnvelopeSealer& sealer, const Salt& salt,
                                                 const StateWriter& write_state);

// Writes the store file to the temporary sibling and renames it over the store.
std::expected<void, StoreError> write_store_file(const std::filesystem::path& path,
                                                 selvarind::crypto::EnvelopeSealer& sealer, const Salt& salt,
                                                 const StateWriter& write_state);

template <class State>
Wiped<std::string> write_plaintext(const State& state) {
    using selvarind::json::Writer;
    // The plaintext holds the owner's seed: every buffer it outgrows is
    // wiped before its release.
    Writer writer(Writer::Style::compact, Writer::Growth::wiping);
    writer.reserve(64 * 1024);
    selvarind::json::codec<State>::write(writer, state);
    return Wiped<std::string>(writer.take());
}

}  // namespace detail

template <class Buffer>
void wipe(Buffer& buffer) {
    detail::zero(buffer.data(), buffer.size());
    buffer.resize(buffer.capacity());  // within capacity: no reallocation
    detail::zero(buffer.data(), buffer.size());
}

// Decodes the state kept in the store file.
template <class State>
std::expected<State, StoreError> load(const std::filesystem::path& path, std::string_view passphrase,
                                      const Timestamp& now) {
    auto plaintext = detail::open_plaintext(path, passphrase, now);
    if (!plaintext) return std::unexpected(std::move(plaintext.error()));
    auto state = selvarind::json::read_document<State>(plaintext->view());
    if (!state) return std::unexpected(StoreError::serialisation(state.error().to_string()));
    return std::move(*state);
}

// Writes the state into a new store file under a fresh salt, key and nonce,
// with the default key-derivation parameters.
template <class State>
std::expected<void, StoreError> save(const State& state, const std::filesystem::path& path,
                                     std::string_view passphrase, const Timestamp& now) {
    const Salt salt = detail::random_salt();
    auto key = derive_key(passphrase, salt, kDefaultKdf);
    if (!key) return std::unexpected(std::move(key.error()));
    auto sealer = detail::begin_seal(*key, now);
    if (!sealer) return std::unexpected(std::move(sealer.error()));
    return detail::write_store_file(path, *sealer, salt, [&](selvarind::json::Writer& writer) {
        selvarind::json::codec<State>::write(writer, state);
    });
}

}  // namespace brivanholt::store
