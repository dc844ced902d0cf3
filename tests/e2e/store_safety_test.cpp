// The store under interference, as the built program meets it: commands
// killed in the middle of a change, changing commands racing one another,
// entries planted at the temporary path, store paths that are not files.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/brivanholtctl/state.hpp"
#include "brivanholt/store/store.hpp"
#include "tests/e2e/runner.hpp"

namespace brivanholtctl::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using selvarind::contracts::Timestamp;

const std::string kPass = "safety pass";
// A valid Ed25519 public key, as a contact would hand it over.
const std::string kKey = "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29";
const std::string kBusy = "error: store is busy: another command is changing it\n";

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct stat stat_of(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Whether the child is still running, without reaping it.
bool running(const Child& child) {
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    return info.si_pid == 0;
}

// Reaps the child; one still running after `limit` has hung, and is killed.
RunResult finish_within(const Child& child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running(child) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (running(child)) {
        ADD_FAILURE() << "the command still ran after " << limit.count() << " s";
        ::kill(child.pid, SIGKILL);
    }
    return finish_cli(child);
}

// The store's lock, taken here as another changing command would take it.
class HeldLock {
public:
    explicit HeldLock(const fs::path& lock_file) : fd_(::open(lock_file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Returns once another process holds the lock of the lock file and has
// gone on to load the store: a lock this process gets is handed back at once.
// Having locked, the command checks the lock file's name once more; the
// short wait lets it pass that check, well before its key derivation (tens
// of milliseconds at least) ends.
void wait_until_loading(const fs::path& lock_file) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        if (held) {
            std::this_thread::sleep_for(10ms);
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "no command took the lock";
}

// Stops the process for as long as this lives; it goes on when this ends,
// however the test leaves the scope.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid) { EXPECT_EQ(::kill(pid_, SIGSTOP), 0); }
    ~Stopped() { ::kill(pid_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

private:
    pid_t pid_;
};

// The limit a process runs under, as /proc shows it: "soft hard".
std::string core_limit_of(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (!line.starts_with("Max core file size")) continue;
        std::istringstream words(line.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        words >> soft >> hard;
        return soft + " " + hard;
    }
    return "not shown";
}

class StoreSafetyTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        const RunResult created = run_with(kPass, {"identity", "create"});
        ASSERT_EQ(created.status, 0) << created;
    }

    fs::path store() const { return dir() / "brivanholt.store"; }

    static std::vector<std::string> add_args() {
        return {"contact", "add", selvarind::contracts::IdentityId::generate().to_string(), kKey};
    }
    Child start_add() const { return start_with(kPass, add_args()); }

    // The contact id that a finished add reports, or "" when it failed.
    static std::string added_contact(const RunResult& r) {
        static const std::regex added("added contact ([0-9a-f-]{36}) \\(unverified \u2014 run a ceremony to trust\\)\n");
        std::smatch m;
        return r.status == 0 && std::regex_match(r.out, m, added) ? m[1].str() : std::string();
    }

    std::set<std::string> stored_contacts(const std::string& name = "brivanholt.store") const {
        auto state = brivanholt::store::load<CliState>(dir() / name, kPass, Timestamp::now());
        EXPECT_TRUE(state) << state.error().message();
        std::set<std::string> ids;
        if (state)
            for (const auto& [id, contact] : state->graph.contacts) ids.insert(id.to_string());
        return ids;
    }

    void expect_private_store() const {
        const struct stat st = stat_of(store());
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
};

// A hard link, a symbolic link or a FIFO planted at the temporary path
// (brivanholt.tmp): the save unlinks it and writes a new file, so the file
// behind it keeps its content and mode and nothing hangs. A directory there
// still fails the save.
TEST_F(StoreSafetyTest, EntriesPlantedAtTheTemporaryPathChangeNothingOutside) {
    const fs::path victim = dir() / "victim";
    const fs::path temporary = dir() / "brivanholt.tmp";
    const std::pair<const char*, std::function<void()>> plants[] = {
        {"hard link", [&] { fs::create_hard_link(victim, temporary); }},
        {"symbolic link", [&] { fs::create_symlink(victim, temporary); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(temporary.c_str(), 0666), 0); }},
    };
    std::set<std::string> contacts;
    for (const auto& [name, plant] : plants) {
        SCOPED_TRACE(name);
        std::ofstream(victim) << "not the store's";
        ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
        plant();
        const RunResult r = finish_within(start_add(), 30s);
        const std::string added = added_contact(r);
        ASSERT_NE(added, "") << r;
        contacts.insert(added);
        EXPECT_EQ(file_bytes(victim), "not the store's");
        EXPECT_EQ(stat_of(victim).st_mode & 07777, 0644u);
        EXPECT_EQ(stat_of(victim).st_nlink, 1u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        expect_private_store();
        EXPECT_EQ(stored_contacts(), contacts);
    }

    fs::create_directory(temporary);
    std::ofstream(temporary / "inside") << "x";
    const std::string before = file_bytes(store());
    const RunResult r = finish_within(start_add(), 30s);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err, "error: io: Is a directory (os error 21)\n");
    EXPECT_EQ(file_bytes(store()), before);
    EXPECT_TRUE(fs::exists(temporary / "inside"));
}

// A FIFO would hang the open, /dev/zero would be read until memory runs out:
// reading and changing commands alike refuse both, behind a link too, at
// once and without making a lock file beside them.
TEST_F(StoreSafetyTest, StorePathsThatAreNotRegularFilesFailAtOnce) {
    ASSERT_EQ(::mkfifo((dir() / "fifo.store").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir() / "zero.store");
    fs::create_directory(dir() / "folder.store");
    const std::vector<std::string> before = entries();
    const std::pair<std::string, std::string> cases[] = {
        {"fifo.store", "io: not a regular file"},
        {"zero.store", "io: not a regular file"},
        {"/dev/zero", "io: not a regular file"},
        {"folder.store", "io: Is a directory (os error 21)"},
    };
    for (const auto& [path, message] : cases) {
        for (std::vector<std::string> args : {std::vector<std::string>{"identity", "show"}, add_args()}) {
            SCOPED_TRACE(path + " " + args[0] + " " + args[1]);
            args.insert(args.begin(), {"--store", path});
            const RunResult r = finish_within(start_with(kPass, args), 30s);
            EXPECT_EQ(r.status, 1) << r;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "error: " + message + "\n");
        }
    }
    EXPECT_EQ(entries(), before);
    EXPECT_FALSE(fs::exists("/dev/zero.lock"));
}

// A store reached through a symbolic link: the change lands in the file the
// link names, beside which the lock and the temporary file go, and the link
// stays a link.
TEST_F(StoreSafetyTest, AChangeThroughASymbolicLinkChangesTheStoreItNames) {
    fs::create_directory(dir() / "real");
    fs::rename(store(), dir() / "real" / "brivanholt.store");
    fs::create_symlink("real/brivanholt.store", store());
    const RunResult r = run_with(kPass, add_args());
    const std::string added = added_contact(r);
    ASSERT_FALSE(added.empty()) << r;
    EXPECT_TRUE(fs::is_symlink(store()));
    EXPECT_EQ(stored_contacts(), std::set<std::string>{added});
    EXPECT_TRUE(fs::exists(dir() / "real" / "brivanholt.lock"));
    EXPECT_FALSE(fs::exists(dir() / "brivanholt.tmp"));
}

// Eight adds at once: each runs its load and its save under the store's
// lock, so every contact that an add reports is kept, and no other.
TEST_F(StoreSafetyTest, ConcurrentChangesLoseNothingTheyReported) {
    std::vector<Child> children;
    for (int i = 0; i < 8; ++i) children.push_back(start_add());
    std::set<std::string> reported;
    for (const Child& child : children) {
        const RunResult r = finish_within(child, 60s);
        const std::string added = added_contact(r);
        if (added.empty()) {
            // Only a wait that ran out of patience on a crowded machine.
            EXPECT_EQ(r.err, kBusy) << r;
            continue;
        }
        reported.insert(added);
    }
    EXPECT_FALSE(reported.empty());
    EXPECT_EQ(stored_contacts(), reported);
    expect_private_store();
}

// While another command holds the lock, a change waits for it and a read
// goes ahead; once the lock is free, the change completes. The waiting
// process runs with no core limit to write its memory out.
TEST_F(StoreSafetyTest, AChangeWaitsForTheLockAndAReadDoesNot) {
    HeldLock held(dir() / "brivanholt.lock");
    const Child add = start_add();

    const RunResult shown = finish_within(start_with(kPass, {"identity", "show"}), 30s);
    EXPECT_EQ(shown.status, 0) << shown;
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(running(add));
    EXPECT_EQ(core_limit_of(add.pid), "0 0");
    EXPECT_EQ(stored_contacts(), std::set<std::string>{});

    held.release();
    const RunResult r = finish_within(add, 30s);
    const std::string added = added_contact(r);
    ASSERT_NE(added, "") << r;
    EXPECT_EQ(stored_contacts(), std::set<std::string>{added});
}

// A lock file removed or replaced while a change holds it, as someone who
// takes it for stale might: the change finds out before it saves, and saves
// nothing, and the command that locked the new file meanwhile keeps its
// change. Every change reported as done is in the store.
TEST_F(StoreSafetyTest, AChangeWhoseLockFileLostItsNameSavesNothing) {
    const std::string peer = selvarind::contracts::IdentityId::generate().to_string();
    ASSERT_EQ(run_with(kPass, {"contact", "add", peer, kKey}).status, 0);
    const std::string contact = *stored_contacts().begin();
    const fs::path lock_file = dir() / "brivanholt.lock";
    const auto remove = [&] { fs::remove(lock_file); };
    const auto replace = [&] {
        std::ofstream(dir() / "other");
        fs::rename(dir() / "other", lock_file);
    };
    const std::vector<std::string> revoke{"contact", "revoke", contact, "--yes"};
    const struct {
        std::vector<std::string> first;
        std::function<void()> interfere;
    } cases[] = {{add_args(), remove}, {add_args(), replace}, {revoke, remove}, {revoke, replace}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first[1]);
        std::set<std::string> expected = stored_contacts();
        const Child first = start_with(kPass, c.first);
        wait_until_loading(lock_file);
        c.interfere();
        const RunResult second = finish_within(start_add(), 30s);
        const RunResult r = finish_within(first, 30s);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_EQ(r.err, kBusy);
        EXPECT_EQ(r.out, "");
        const std::string added = added_contact(second);
        ASSERT_NE(added, "") << second;
        expected.insert(added);
        EXPECT_EQ(stored_contacts(), expected);
        const RunResult decided = run_with(kPass, {"decide", peer, "--risk", "low"});
        EXPECT_TRUE(decided.out.starts_with("Allow {")) << decided;
        EXPECT_FALSE(fs::exists(dir() / "brivanholt.tmp"));
        expect_private_store();
    }
}

// A lock file moved aside while a change holds it, and put back once another
// change has locked a new file in its place and saved: the name leads to the
// first change's lock file again, but the store is no longer the file it
// loaded. It saves nothing, and the other change stays: every change
// reported as done is in the store. The same through a symbolic link to the
// store, where the lock is beside the file it names.
TEST_F(StoreSafetyTest, AChangeWhoseLockFileWasPutBackSavesNothing) {
    fs::create_directory(dir() / "real");
    ASSERT_EQ(run_with(kPass, {"--store", "real/brivanholt.store", "identity", "create"}).status, 0);
    fs::create_symlink("real/brivanholt.store", dir() / "link.store");
    const struct {
        std::string store;
        fs::path lock_file;
    } cases[] = {{"brivanholt.store", dir() / "brivanholt.lock"}, {"link.store", dir() / "real" / "brivanholt.lock"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        const auto add = [&] {
            std::vector<std::string> args = add_args();
            args.insert(args.begin(), {"--store", c.store});
            return start_with(kPass, args);
        };
        const Child first = add();
        wait_until_loading(c.lock_file);
        RunResult second;
        {
            const Stopped stopped(first.pid);
            fs::rename(c.lock_file, dir() / "aside.lock");
            second = finish_within(add(), 30s);
            fs::rename(dir() / "aside.lock", c.lock_file);
        }
        const RunResult r = finish_within(first, 30s);
        const std::string added = added_contact(second);
        ASSERT_NE(added, "") << second;
        std::set<std::string> expected{added};
        // Stopped before it read the store (a stall of the first command right
        // after it locked), it loads the other's change and keeps it.
        if (r.status == 0) expected.insert(added_contact(r));
        else EXPECT_EQ(r.err, kBusy) << r;
        EXPECT_EQ(stored_contacts(c.store), expected);
        EXPECT_FALSE(fs::exists(c.lock_file.parent_path() / "brivanholt.tmp"));
    }
}

// A create whose rename fails (a store path with a trailing slash cannot be
// a file) leaves nothing under the temporary name: there it would be a whole
// store of an identity nobody was shown. Only the lock file stays.
TEST_F(StoreSafetyTest, AFailedCreateLeavesNoStoreBehind) {
    const RunResult r = run_with(kPass, {"--store", "new.store/", "identity", "create"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err, "error: io: Not a directory (os error 20)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(entries(), (std::vector<std::string>{"brivanholt.lock", "brivanholt.store", "new.lock"}));
}

// identity create holds the lock too, and renames its new store into place
// only where nothing is: a store that appears after its first look stays.
TEST_F(StoreSafetyTest, CreateNeverReplacesAStoreThatAppearedMeanwhile) {
    HeldLock held(dir() / "new.lock");
    const Child create = start_with(kPass, {"--store", "new.store", "identity", "create"});
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(running(create));
    std::ofstream(dir() / "new.store") << "a store made meanwhile";
    held.release();
    const RunResult r = finish_within(create, 30s);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err, "error: new.store already exists \u2014 refusing to overwrite a trust store\n");
    EXPECT_EQ(file_bytes(dir() / "new.store"), "a store made meanwhile");
}

TEST_F(StoreSafetyTest, ConcurrentCreatesMakeOneStore) {
    std::vector<Child> children;
    for (int i = 0; i < 4; ++i) children.push_back(start_with(kPass, {"--store", "twin.store", "identity", "create"}));
    std::vector<std::string> made;
    for (const Child& child : children) {
        const RunResult r = finish_within(child, 60s);
        static const std::regex created("created local identity ([0-9a-f-]{36})\n[\\s\\S]*");
        std::smatch m;
        if (r.status == 0 && std::regex_match(r.out, m, created)) {
            made.push_back(m[1]);
            continue;
        }
        EXPECT_EQ(r.err, "error: twin.store already exists \u2014 refusing to overwrite a trust store\n") << r;
    }
    ASSERT_EQ(made.size(), 1u);
    auto state = brivanholt::store::load<CliState>(dir() / "twin.store", kPass, Timestamp::now());
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ(state->owner_identity.to_string(), made.front());
}

// Adds killed at moments drawn from a fixed seed over the span of an add:
// after each kill the store opens with the contacts it had before or with
// one more, and is still a private regular file.
TEST_F(StoreSafetyTest, KilledChangesLeaveTheOldOrTheNewStore) {
    const auto started = std::chrono::steady_clock::now();
    std::set<std::string> known{added_contact(finish_cli(start_add()))};
    const auto span = std::chrono::steady_clock::now() - started;
    ASSERT_NE(*known.begin(), "");

    // From half the span on, where the save derives its key, writes, flushes
    // and renames, to a little past its end.
    const long micros = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
    std::mt19937 random(11);
    std::uniform_int_distribution<long> moment(micros / 2, micros * 11 / 10);
    std::string bytes = file_bytes(store());
    for (int kill = 0; kill < 30; ++kill) {
        SCOPED_TRACE(kill);
        const Child child = start_add();
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child.pid, SIGKILL);
        const RunResult r = finish_cli(child);
        expect_private_store();
        if (file_bytes(store()) == bytes) continue;  // killed before its rename
        bytes = file_bytes(store());
        const std::set<std::string> now = stored_contacts();
        std::set<std::string> added;
        std::ranges::set_difference(now, known, std::inserter(added, added.end()));
        EXPECT_EQ(added.size(), 1u);
        EXPECT_TRUE(std::ranges::includes(now, known));
        if (r.status == 0) {
            EXPECT_EQ(added, std::set<std::string>{added_contact(r)});
        }
        known = now;
    }
    const std::string last = added_contact(finish_cli(start_add()));
    ASSERT_NE(last, "");
    known.insert(last);
    EXPECT_EQ(stored_contacts(), known);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "brivanholt.tmp")));
}

}  // namespace
}  // namespace brivanholtctl::e2e
