#include "brivanholt/store/store.hpp"

#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "brivanholt/store/files.hpp"
#include "tests/support/released_memory.hpp"
#include "tests/support/temporary_directory.hpp"

namespace brivanholt::store {

// A small stand-in for the program state.
struct Diary {
    std::string owner;
    std::array<std::uint8_t, 32> secret{};
    std::uint32_t entries = 0;
    bool operator==(const Diary&) const = default;
};

// Shaped like the program state: a seed first, then much more.
struct Journal {
    std::array<std::uint8_t, 32> seed{};
    std::vector<std::string> pages;
    bool operator==(const Journal&) const = default;
};

constexpr auto json_record(selvarind::json::type_tag<Journal>) {
    namespace json = selvarind::json;
    return json::record("Journal", json::Absent::omitted, json::required("seed", &Journal::seed),
                        json::required("pages", &Journal::pages));
}

constexpr auto json_record(selvarind::json::type_tag<Diary>) {
    namespace json = selvarind::json;
    return json::record("Diary", json::Absent::omitted, json::required("owner", &Diary::owner),
                        json::required("secret", &Diary::secret), json::required("entries", &Diary::entries));
}

namespace {

namespace fs = std::filesystem;
namespace json = selvarind::json;
using selvarind::crypto::EncryptedEnvelope;

const Timestamp kNow = Timestamp::from_unix(1700000000);  // 2023-11-14T22:13:20Z
constexpr KdfParams kCheap{8, 1, 1};

Diary sample_diary() {
    Diary d{"ada", {}, 7};
    for (std::size_t i = 0; i < d.secret.size(); ++i) d.secret[i] = static_cast<std::uint8_t>(200 + i);
    return d;
}

class StoreTest : public ::testing::Test {
protected:

    static StoreFile read_record(const fs::path& path) {
        auto file = json::read_document<StoreFile>(read_file(path).value());
        EXPECT_TRUE(file) << file.error().to_string();
        return file.value_or(StoreFile{});
    }

    static void write_record(const fs::path& path, const StoreFile& file) {
        ASSERT_TRUE(write_private_file(path, json::write_compact(file)));
    }

    // A store file made through the library's own pieces, with cost
    // parameters of the test's choosing and any plaintext.
    static StoreFile craft(std::string_view plaintext, std::string_view passphrase, const KdfParams& kdf) {
        const Salt salt = detail::random_salt();
        auto key = derive_key(passphrase, salt, kdf);
        EXPECT_TRUE(key);
        auto envelope = EncryptedEnvelope::seal(plaintext, key->reveal(), selvarind::contracts::KeyId::generate(), kNow,
                                                std::nullopt, {std::string(kStoreContext)});
        EXPECT_TRUE(envelope);
        return StoreFile{kFormatVersion, kdf, salt, std::move(*envelope)};
    }

    void write_cheap_store(const Diary& diary, std::string_view passphrase) {
        write_record(path_, craft(json::write_compact(diary), passphrase, kCheap));
    }

    std::string load_error(std::string_view passphrase = "pass") const {
        auto loaded = load<Diary>(path_, passphrase, kNow);
        EXPECT_FALSE(loaded);
        return loaded ? std::string("loaded") : loaded.error().message();
    }

    static mode_t mode_of(const fs::path& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    test_support::TemporaryDirectory dir_{"store-test"};
    fs::path path_ = dir_ / "brivanholt.store";
};

TEST_F(StoreTest, SaveThenLoadGivesTheStateBack) {
    const Diary diary = sample_diary();
    ASSERT_TRUE(save(diary, path_, "pass", kNow));
    auto loaded = load<Diary>(path_, "pass", kNow);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, diary);
    EXPECT_FALSE(fs::exists(dir_ / "brivanholt.tmp"));
}

// The plaintext holds the owner's secrets: neither a save, whose text grows
// while it is written, nor a load leaves a copy of it in released memory.
TEST_F(StoreTest, NoReleasedMemoryKeepsThePlaintext) {
    Journal journal;
    for (std::size_t i = 0; i < journal.seed.size(); ++i) journal.seed[i] = static_cast<std::uint8_t>(171 + i);
    for (int i = 0; i < 20'000; ++i) journal.pages.push_back("page " + std::to_string(i));
    const std::string seed_text = json::write_compact(journal.seed);
    {
        test_support::ReleasedMemoryWatch watch(seed_text);
        { const std::string released = seed_text; }
        EXPECT_EQ(watch.releases(), 1);  // the watch sees released copies
    }
    std::expected<Journal, StoreError> loaded;
    {
        test_support::ReleasedMemoryWatch watch(seed_text);
        ASSERT_TRUE(save(journal, path_, "pass", kNow));
        loaded = load<Journal>(path_, "pass", kNow);
        EXPECT_EQ(watch.releases(), 0);
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, journal);
}

// A state of several megabytes is written, sealed and encoded a chunk at a
// time: no chunk of its plaintext outlives its buffer either.
TEST_F(StoreTest, NoReleasedMemoryKeepsAStreamedPlaintext) {
    Journal journal;
    for (std::size_t i = 0; i < journal.seed.size(); ++i) journal.seed[i] = static_cast<std::uint8_t>(171 + i);
    for (int i = 0; i < 300'000; ++i) journal.pages.push_back("page " + std::to_string(i));
    journal.pages.push_back(std::string(3'000'000, 'p'));  // longer than a chunk
    // The first chunk's text and a later one's, as the plaintext has them.
    for (const std::string& watched : {json::write_compact(journal.seed), std::string(R"("page 299999")")}) {
        test_support::ReleasedMemoryWatch watch(watched);
        ASSERT_TRUE(save(journal, path_, "pass", kNow));
        EXPECT_EQ(watch.releases(), 0) << watched;
    }
    EXPECT_EQ(load<Journal>(path_, "pass", kNow).value(), journal);
}

TEST_F(StoreTest, SavedFileIsCompactWithDefaultsAndOneContext) {
    const Diary diary = sample_diary();
    ASSERT_TRUE(save(diary, path_, "pass", kNow));
    const std::string text = read_file(path_).value();
    EXPECT_TRUE(text.starts_with(
        R"({"format_version":1,"kdf":{"memory_kib":65536,"iterations":3,"parallelism":4},"salt":[)"));
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(text.find("expires_at"), std::string::npos);
    EXPECT_NE(text.find(R"(,"associated_data":["brivanholt/local-store/v1"],"nonce":[)"), std::string::npos);

    const StoreFile file = read_record(path_);
    EXPECT_EQ(file.envelope.created_at, kNow);
    EXPECT_EQ(file.envelope.nonce.size(), 24u);
    EXPECT_EQ(file.envelope.ciphertext.size(), json::write_compact(diary).size() + 16);
    EXPECT_EQ(json::write_compact(file), text);
}

TEST_F(StoreTest, EverySaveSealsAnew) {
    const Diary diary = sample_diary();
    ASSERT_TRUE(save(diary, path_, "pass", kNow));
    const StoreFile first = read_record(path_);
    ASSERT_TRUE(save(diary, path_, "pass", kNow));
    const StoreFile second = read_record(path_);
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.envelope.key_id, second.envelope.key_id);
    EXPECT_NE(first.envelope.envelope_id, second.envelope.envelope_id);
    EXPECT_NE(first.envelope.nonce, second.envelope.nonce);
    EXPECT_NE(first.envelope.ciphertext, second.envelope.ciphertext);
    EXPECT_EQ(load<Diary>(path_, "pass", kNow).value(), diary);
}

TEST_F(StoreTest, OtherPassphrasesAreRefused) {
    write_cheap_store(sample_diary(), "pass");
    EXPECT_EQ(load<Diary>(path_, "pass", kNow).value(), sample_diary());
    for (const char* wrong : {"", "pass ", "Pass", "pas"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(load_error(wrong), "wrong passphrase or corrupted store");
    }
}

TEST_F(StoreTest, EmptyPassphraseIsAPassphrase) {
    write_cheap_store(sample_diary(), "");
    EXPECT_EQ(load<Diary>(path_, "", kNow).value(), sample_diary());
    EXPECT_EQ(load_error("x"), "wrong passphrase or corrupted store");
}

TEST_F(StoreTest, UnknownFormatIsRefusedBeforeAnyDerivation) {
    StoreFile file = craft(json::write_compact(sample_diary()), "pass", kCheap);
    file.format_version = 2;
    // Parameters no derivation would accept: reaching it would report
    // "key derivation failed" instead.
    file.kdf = {0xFFFFFFFF, 0xFFFFFFFF, 0};
    write_record(path_, file);
    EXPECT_EQ(load_error(), "store file format 2 is not supported (expected 1)");
    EXPECT_EQ(load_error("other"), "store file format 2 is not supported (expected 1)");
}

TEST_F(StoreTest, FileParametersOpenAndTheNextSaveWritesDefaults) {
    write_cheap_store(sample_diary(), "pass");
    auto loaded = load<Diary>(path_, "pass", kNow);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(save(*loaded, path_, "pass", kNow));
    EXPECT_EQ(read_record(path_).kdf, kDefaultKdf);
    EXPECT_EQ(load<Diary>(path_, "pass", kNow).value(), sample_diary());
}

TEST_F(StoreTest, ParametersOutOfRangeFailDerivation) {
    const StoreFile valid = craft(json::write_compact(sample_diary()), "pass", kCheap);
    for (const KdfParams kdf : {KdfParams{7, 1, 1}, KdfParams{65536, 3, 0}, KdfParams{kMaxMemoryKib + 1, 3, 4},
                                KdfParams{65536, kMaxIterations + 1, 4}}) {
        SCOPED_TRACE(kdf.memory_kib);
        StoreFile file = valid;
        file.kdf = kdf;
        write_record(path_, file);
        EXPECT_EQ(load_error(), "key derivation failed");
    }
}

TEST_F(StoreTest, TamperingIsDetected) {
    const StoreFile valid = craft(json::write_compact(sample_diary()), "pass", kCheap);
    const std::pair<const char*, std::function<void(StoreFile&)>> cases[] = {
        {"first ciphertext byte", [](StoreFile& f) { f.envelope.ciphertext.front() ^= 1; }},
        {"tag byte", [](StoreFile& f) { f.envelope.ciphertext.back() ^= 0x80; }},
        {"ciphertext shorter than a tag", [](StoreFile& f) { f.envelope.ciphertext.resize(15); }},
        {"nonce byte", [](StoreFile& f) { f.envelope.nonce[5] ^= 1; }},
        {"nonce length", [](StoreFile& f) { f.envelope.nonce.pop_back(); }},
        {"created_at", [](StoreFile& f) { f.envelope.created_at = Timestamp::from_unix(1700000001); }},
        {"key_id", [](StoreFile& f) { f.envelope.key_id = selvarind::contracts::KeyId::generate(); }},
        {"envelope_id", [](StoreFile& f) { f.envelope.envelope_id = selvarind::contracts::EnvelopeId::generate(); }},
        {"associated_data", [](StoreFile& f) { f.envelope.associated_data = {"brivanholt/local-store/v2"}; }},
        {"no associated_data", [](StoreFile& f) { f.envelope.associated_data.clear(); }},
        {"envelope version", [](StoreFile& f) { f.envelope.format_version = 2; }},
        {"expired", [](StoreFile& f) { f.envelope.expires_at = Timestamp::from_unix(1); }},
        {"future expiry", [](StoreFile& f) { f.envelope.expires_at = Timestamp::from_unix(1800000000); }},
        {"salt", [](StoreFile& f) { f.salt[0] ^= 1; }},
    };
    for (const auto& [name, mutate] : cases) {
        SCOPED_TRACE(name);
        StoreFile file = valid;
        mutate(file);
        write_record(path_, file);
        EXPECT_EQ(load_error(), "wrong passphrase or corrupted store");
    }
}

TEST_F(StoreTest, ReadingErrorsNameTheirPosition) {
    const std::string valid = json::write_compact(craft(json::write_compact(sample_diary()), "pass", kCheap));
    // An unsupported version is only noticed once the whole file has been read.
    auto generic = json::read_document<json::Value>(valid).value();
    generic.as_object().erase("salt");
    generic.as_object()["format_version"] = 2;
    const std::string without_salt = json::write_compact(generic);
    const std::pair<std::string, std::string> cases[] = {
        {R"({"format_version":1})", "serialisation: missing field `kdf` at line 1 column 20"},
        {valid + " x", "serialisation: trailing characters at line 1 column " + std::to_string(valid.size() + 2)},
        {"", "serialisation: EOF while parsing a value at line 1 column 0"},
        {without_salt, "serialisation: missing field `salt` at line 1 column " + std::to_string(without_salt.size())},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        ASSERT_TRUE(write_private_file(path_, text));
        EXPECT_EQ(load_error(), message);
    }
    ASSERT_TRUE(write_private_file(path_, valid + " \n\t\r"));
    EXPECT_TRUE(load<Diary>(path_, "pass", kNow));
}

// A long file is let go of as it is read; an error after its ciphertext
// still names its line and column.
TEST_F(StoreTest, ErrorsAfterALongCiphertextNameTheirPosition) {
    std::string text = json::write_compact(craft(std::string(3'000'000, 'a'), "pass", kCheap));
    ASSERT_GT(text.size(), std::size_t{9} << 20);
    text.insert(1, "\n");
    const std::size_t column = text.size();  // just past the x, counted from the line feed
    ASSERT_TRUE(write_private_file(path_, text + " x"));
    EXPECT_EQ(load_error(), "serialisation: trailing characters at line 2 column " + std::to_string(column));
}

TEST_F(StoreTest, UnreadableStateIsASerialisationError) {
    write_record(path_, craft(R"({"owner":5})", "pass", kCheap));
    EXPECT_EQ(load_error(), "serialisation: invalid type: integer `5`, expected a string at line 1 column 10");
}

TEST_F(StoreTest, MissingFilesAndDirectories) {
    EXPECT_EQ(load_error(), "io: No such file or directory (os error 2)");
    const fs::path nowhere = dir_ / "missing" / "x.store";
    auto saved = save(sample_diary(), nowhere, "pass", kNow);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "io: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// Files may grow to `bytes` only while this lives; a write beyond fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    sighandler_t previous_handler_ = SIG_DFL;
};

// A save that fails once it has made its temporary file, in the write or in
// the rename, removes that file: it holds a state that never took the
// store's place. What is at the store's path stays as it was.
TEST_F(StoreTest, AFailedSaveRemovesItsTemporaryFile) {
    const fs::path temporary = temporary_sibling(path_);
    Diary other = sample_diary();
    other.owner = "eve";

    fs::create_directory(path_);
    std::ofstream(path_ / "occupant") << "x";
    auto saved = save(sample_diary(), path_, "pass", kNow);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "io: Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_EQ(read_file(path_ / "occupant").value(), "x");
    fs::remove_all(path_);

    write_cheap_store(sample_diary(), "pass");
    const std::string before = read_file(path_).value();
    saved = save_new(other, path_, "pass", kNow);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "io: File exists (os error 17)");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));

    {
        const FileSizeLimit limit(100);
        saved = save(other, path_, "pass", kNow);
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "io: File too large (os error 27)");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_EQ(read_file(path_).value(), before);
}

// A save under a lock whose file was removed, or replaced by another file,
// meanwhile saves nothing: another command may hold the lock of the name now.
// Its temporary file goes.
TEST_F(StoreTest, ASaveWhoseLockLostItsNameSavesNothing) {
    ASSERT_TRUE(save(sample_diary(), path_, "pass", kNow));
    const std::string before = read_file(path_).value();
    const fs::path lock_file = lock_sibling(path_);
    const std::function<void()> interferences[] = {
        [&] { fs::remove(lock_file); },
        [&] {
            std::ofstream(dir_ / "other");
            fs::rename(dir_ / "other", lock_file);
        },
    };
    Diary changed = sample_diary();
    changed.entries = 8;
    for (const auto& interfere : interferences) {
        const auto lock = lock_store(path_);
        ASSERT_TRUE(lock);
        ASSERT_TRUE(lock->confirm());
        interfere();
        const auto saved = save(changed, path_, "pass", kNow, &*lock);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), "store is busy: another command is changing it");
        EXPECT_EQ(read_file(path_).value(), before);
        EXPECT_FALSE(fs::exists(temporary_sibling(path_)));
        const auto saved_new = save_new(changed, dir_ / "new.store", "pass", kNow, &*lock);
        ASSERT_FALSE(saved_new);
        EXPECT_EQ(saved_new.error().kind(), StoreError::Kind::Busy);
        EXPECT_FALSE(fs::exists(dir_ / "new.store"));
        EXPECT_FALSE(fs::exists(dir_ / "new.tmp"));
    }
    const auto lock = lock_store(path_);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(save(changed, path_, "pass", kNow, &*lock));
    EXPECT_EQ(load<Diary>(path_, "pass", kNow).value(), changed);
}

// A save under a lock replaces only the store file that a load under that
// lock read. Other commands may have replaced the store meanwhile (once the
// lock file was moved aside, and put back), or someone removed it: the save
// then saves nothing, and removes its temporary file. Replaced twice, the
// store may be a new file with the loaded file's inode number, had the
// load not kept that file open: so the case runs a few times.
TEST_F(StoreTest, ASaveReplacesOnlyTheStoreItsLoadRead) {
    Diary changed = sample_diary();
    changed.entries = 8;
    Diary others = sample_diary();
    others.owner = "bob";
    const auto replace_store = [&] {
        write_record(dir_ / "other", craft(json::write_compact(others), "pass", kCheap));
        fs::rename(dir_ / "other", path_);
    };
    std::vector<std::function<void()>> interferences{[&] { ASSERT_TRUE(save(others, path_, "pass", kNow)); },
                                                     [&] { fs::remove(path_); }};
    for (int i = 0; i < 10; ++i) interferences.push_back([&] {
        replace_store();
        replace_store();
    });
    for (const auto& interfere : interferences) {
        write_cheap_store(sample_diary(), "pass");
        auto lock = lock_store(path_);
        ASSERT_TRUE(lock);
        ASSERT_TRUE(load<Diary>(path_, "pass", kNow, &*lock));
        interfere();
        const auto after = named_file_id(path_).value();
        const auto saved = save(changed, path_, "pass", kNow, &*lock);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), "store is busy: another command is changing it");
        EXPECT_EQ(named_file_id(path_).value(), after);
        EXPECT_FALSE(fs::exists(temporary_sibling(path_)));
    }

    write_cheap_store(sample_diary(), "pass");
    auto lock = lock_store(path_);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(load<Diary>(path_, "pass", kNow, &*lock));
    ASSERT_TRUE(save(changed, path_, "pass", kNow, &*lock));
    EXPECT_EQ(load<Diary>(path_, "pass", kNow).value(), changed);
}

// Another save that takes over the temporary name while this one writes
// (possible only when someone broke the lock): this save renames nothing, so
// it never puts the other's file in place, and it leaves that file alone.
TEST_F(StoreTest, ASaveWhoseTemporaryFileWasTakenOverRenamesNothing) {
    ASSERT_TRUE(save(sample_diary(), path_, "pass", kNow));
    const std::string before = read_file(path_).value();
    const fs::path temporary = temporary_sibling(path_);
    const StoreKey key = derive_key("pass", detail::random_salt(), kCheap).value();
    auto sealer = detail::begin_seal(key, kNow).value();
    const auto saved = detail::write_store_file(path_, sealer, detail::random_salt(), [&](json::Writer& writer) {
        fs::remove(temporary);
        ASSERT_TRUE(write_private_file(temporary, "the other save's file"));
        json::codec<Diary>::write(writer, sample_diary());
    });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "store is busy: another command is changing it");
    EXPECT_EQ(read_file(path_).value(), before);
    EXPECT_EQ(read_file(temporary).value(), "the other save's file");
}

TEST_F(StoreTest, StoreIsPrivateAndNeverWrittenInPlace) {
    const mode_t old = ::umask(022);
    const fs::path store = dir_ / "trust.tmp";
    const fs::path sibling = dir_ / "trust.tmp.tmp";
    ASSERT_TRUE(write_private_file(sibling, "left over"));
    ASSERT_EQ(::chmod(sibling.c_str(), 0644), 0);
    const auto saved = save(sample_diary(), store, "pass", kNow);
    ::umask(old);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(mode_of(store), 0600u);
    EXPECT_FALSE(fs::exists(sibling));
    EXPECT_EQ(load<Diary>(store, "pass", kNow).value(), sample_diary());
}

// Every byte of a small store changed, once to its neighbouring value and
// once to its complement, and every proper prefix of it: each load fails
// with one clean error, and no load changes the file. Each case is a new
// file, neither flushed nor truncated (a file truncated and written again
// is flushed on close by ext4), so that the thousands of cases stay fast.
TEST_F(StoreTest, EveryChangedByteAndEveryTruncationFailsCleanly) {
    const std::string valid = json::write_compact(craft(json::write_compact(sample_diary()), "pass", kCheap));
    const auto put = [&](const std::string& text) {
        fs::remove(path_);
        std::ofstream(path_, std::ios::binary) << text;
    };
    put(valid);
    ASSERT_TRUE(load<Diary>(path_, "pass", kNow));

    std::map<StoreError::Kind, int> kinds;
    const auto expect_failure = [&](const std::string& text) {
        put(text);
        auto loaded = load<Diary>(path_, "pass", kNow);
        if (loaded) {
            ADD_FAILURE() << "loaded: " << text;
            return;
        }
        const std::string message = loaded.error().message();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(read_file(path_).value(), text);
        ++kinds[loaded.error().kind()];
    };
    for (std::size_t i = 0; i < valid.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "byte " << i << " of " << valid);
        for (const unsigned char mask : {0x01, 0xFF}) {
            std::string changed = valid;
            changed[i] = static_cast<char>(changed[i] ^ mask);
            expect_failure(changed);
        }
        expect_failure(valid.substr(0, i));
    }
    // The cases reach every check of a load, not only the reader.
    EXPECT_GT(kinds[StoreError::Kind::Serialisation], 0);
    EXPECT_GT(kinds[StoreError::Kind::UnsupportedFormat], 0);
    EXPECT_GT(kinds[StoreError::Kind::KeyDerivation], 0);
    EXPECT_GT(kinds[StoreError::Kind::WrongPassphrase], 0);
}

TEST_F(StoreTest, SaveNewNeverReplacesAStore) {
    write_cheap_store(sample_diary(), "pass");
    const std::string before = read_file(path_).value();
    Diary other = sample_diary();
    other.owner = "eve";
    auto saved = save_new(other, path_, "pass", kNow);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "io: File exists (os error 17)");
    EXPECT_EQ(read_file(path_).value(), before);

    const fs::path fresh = dir_ / "fresh.store";
    ASSERT_TRUE(save_new(other, fresh, "pass", kNow));
    EXPECT_EQ(load<Diary>(fresh, "pass", kNow).value(), other);
    EXPECT_EQ(mode_of(fresh), 0600u);
    EXPECT_FALSE(fs::exists(dir_ / "fresh.tmp"));
}

std::vector<std::uint8_t> bytes_of(const json::Value& array) {
    std::vector<std::uint8_t> out;
    for (const auto& v : array.as_array()) out.push_back(static_cast<std::uint8_t>(v.as_uint()));
    return out;
}

// Decrypts a saved store with libargon2 and libsodium alone, the associated
// data spelled out here, so the file format does not rest on our own reading.
TEST_F(StoreTest, SavedStoreDecryptsIndependently) {
    const Diary diary = sample_diary();
    ASSERT_TRUE(save(diary, path_, "independent", kNow));
    const auto doc = json::read_document<json::Value>(read_file(path_).value());
    ASSERT_TRUE(doc);
    const auto& top = doc->as_object();
    const auto& env = top.at("envelope").as_object();
    const auto salt = bytes_of(top.at("salt"));
    const auto nonce = bytes_of(env.at("nonce"));
    const auto ciphertext = bytes_of(env.at("ciphertext"));
    ASSERT_EQ(salt.size(), 32u);
    ASSERT_EQ(nonce.size(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    EXPECT_EQ(env.at("created_at").as_string(), "2023-11-14T22:13:20Z");

    const std::string ad = R"({"algorithm":"xchacha20-poly1305","associated_data":["brivanholt/local-store/v1"],)"
                           R"("created_at":")" + env.at("created_at").as_string() +
                           R"(","envelope_id":")" + env.at("envelope_id").as_string() +
                           R"(","expires_at":null,"format_version":1,"key_id":")" + env.at("key_id").as_string() +
                           R"("})";
    std::array<std::uint8_t, 32> key{};
    const std::string passphrase = "independent";
    ASSERT_EQ(argon2id_hash_raw(3, 65536, 4, passphrase.data(), passphrase.size(), salt.data(), salt.size(),
                                key.data(), key.size()),
              ARGON2_OK);
    std::vector<std::uint8_t> plain(ciphertext.size());
    unsigned long long plain_size = 0;
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                  plain.data(), &plain_size, nullptr, ciphertext.data(), ciphertext.size(),
                  reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nonce.data(), key.data()),
              0);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain_size)),
              json::write_compact(diary));
}

}  // namespace
}  // namespace brivanholt::store
