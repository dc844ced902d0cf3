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
#include "brivanholt/store/lock.hpp"
#include "brivanholt/store/store_error.hpp"
#include "brivanholt/store/store_file.hpp"
#include "selvarind/bytes/secret.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/json/record.hpp"

namespace brivanholt::store {

using selvarind::bytes::Secret;
using selvarind::contracts::Timestamp;

namespace detail {

// Reads the store file: mapped, and let go of as its text is read, so that
// only the decoded record is kept. `read`, when given, gets the file read,
// kept open.
std::expected<StoreFile, StoreError> read_store_file(const std::filesystem::path& path, HeldFile* read = nullptr);

// Opens the file's envelope under the key; the plaintext takes over the
// ciphertext's buffer.
std::expected<Secret<std::vector<std::uint8_t>>, StoreError> open_envelope(StoreFile&& file, const StoreKey& key,
                                                                           const Timestamp& now);

// Reads the store file, checks its version, derives its key and opens its
// envelope: everything of a load up to the state's own JSON. `read`, when
// given, gets the file read, kept open.
std::expected<Secret<std::vector<std::uint8_t>>, StoreError> open_plaintext(const std::filesystem::path& path,
                                                                            std::string_view passphrase,
                                                                            const Timestamp& now,
                                                                            HeldFile* read = nullptr);

// A fresh salt from the operating system's random source.
Salt random_salt();

// What a save does with a store already at its path.
enum class Existing { replace, keep };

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

// Writes the store file to the temporary sibling and renames it over the
// store, or with Existing::keep puts it where no store is yet (io error
// EEXIST else). With a lock, the lock is confirmed before the temporary
// file is written and again right before the rename, together with the
// store file a load under it noted. Should the lock have lost its name, the
// store's name have come to lead to another file than the one loaded, or
// the temporary name to another file than the one written (another save),
// the save fails with StoreError::Busy and renames nothing. A change that
// steps in after those last checks, a few system calls before the rename,
// is not seen. Whatever fails once the temporary file is made, the save
// removes it, if the temporary name still leads to it.
std::expected<void, StoreError> write_store_file(const std::filesystem::path& path,
                                                 selvarind::crypto::EnvelopeSealer& sealer, const Salt& salt,
                                                 const StateWriter& write_state, Existing existing = Existing::replace,
                                                 const StoreLock* lock = nullptr);

template <class State>
Secret<std::string> write_plaintext(const State& state) {
    using selvarind::json::Writer;
    // The plaintext holds the owner's seed: every buffer it outgrows is
    // wiped before its release.
    Writer writer(Writer::Style::compact, Writer::Growth::wiping);
    writer.reserve(64 * 1024);
    selvarind::json::codec<State>::write(writer, state);
    return Secret<std::string>(writer.take());
}

template <class State>
std::expected<void, StoreError> save_as(const State& state, const std::filesystem::path& path,
                                        std::string_view passphrase, const Timestamp& now, Existing existing,
                                        const StoreLock* lock) {
    const Salt salt = random_salt();
    auto key = derive_key(passphrase, salt, kDefaultKdf);
    if (!key) return std::unexpected(std::move(key.error()));
    auto sealer = begin_seal(*key, now);
    if (!sealer) return std::unexpected(std::move(sealer.error()));
    return write_store_file(
        path, *sealer, salt, [&](selvarind::json::Writer& writer) { selvarind::json::codec<State>::write(writer, state); },
        existing, lock);
}

}  // namespace detail

// Decodes the state kept in the store file. A command that changes the store
// loads it under the store's lock and passes the lock: the load notes in it
// the file it read (StoreLock::note_loaded), and the save under that lock
// replaces the store only while the store's name still leads to that file.
template <class State>
std::expected<State, StoreError> load(const std::filesystem::path& path, std::string_view passphrase,
                                      const Timestamp& now, StoreLock* lock = nullptr) {
    HeldFile read;
    auto plaintext = detail::open_plaintext(path, passphrase, now, lock != nullptr ? &read : nullptr);
    if (!plaintext) return std::unexpected(std::move(plaintext.error()));
    auto state = selvarind::json::read_document<State>(plaintext->reveal_text());
    if (!state) return std::unexpected(StoreError::serialisation(state.error().to_string()));
    if (lock != nullptr) lock->note_loaded(std::move(read));
    return std::move(*state);
}

// Writes the state into a new store file under a fresh salt, key and nonce,
// with the default key-derivation parameters. A command that holds the
// store's lock passes it: the save then replaces the store only while the
// lock is still the store's (StoreLock::confirm) and the store is still the
// file loaded under it (StoreLock::confirm_loaded), and fails with
// StoreError::Busy, saving nothing, otherwise.
template <class State>
std::expected<void, StoreError> save(const State& state, const std::filesystem::path& path,
                                     std::string_view passphrase, const Timestamp& now,
                                     const StoreLock* lock = nullptr) {
    return detail::save_as(state, path, passphrase, now, detail::Existing::replace, lock);
}

// As save, for a store that must not exist yet: when anything but a dangling
// symbolic link is at the path, by the time the new file is renamed into
// place, the save fails with io error EEXIST and leaves it as it was.
template <class State>
std::expected<void, StoreError> save_new(const State& state, const std::filesystem::path& path,
                                         std::string_view passphrase, const Timestamp& now,
                                         const StoreLock* lock = nullptr) {
    return detail::save_as(state, path, passphrase, now, detail::Existing::keep, lock);
}

}  // namespace brivanholt::store
