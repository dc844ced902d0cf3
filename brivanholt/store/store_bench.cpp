// Loading and saving a store whose state holds 10 000 contacts. The two
// Argon2id derivations of a load and a save are the deliberate cost; the
// benchmarks below separate them from everything else.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "brivanholt/graph/trust_graph.hpp"
#include "brivanholt/store/files.hpp"
#include "brivanholt/store/store.hpp"
#include "tests/support/bench_graph.hpp"
#include "tests/support/temporary_directory.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = selvarind::json;
namespace store = brivanholt::store;
using namespace brivanholt::contracts;
using brivanholt::graph::TrustGraph;

// Shaped like the program's own state.
struct BenchState {
    std::array<std::uint8_t, 32> owner_seed{};
    IdentityId owner_identity;
    selvarind::contracts::DeviceId owner_device;
    std::array<std::uint8_t, 32> owner_exchange_public{};
    TrustGraph graph;
};

constexpr auto json_record(json::type_tag<BenchState>) {
    return json::record("BenchState", json::Absent::omitted, json::required("owner_seed", &BenchState::owner_seed),
                        json::required("owner_identity", &BenchState::owner_identity),
                        json::required("owner_device", &BenchState::owner_device),
                        json::required("owner_exchange_public", &BenchState::owner_exchange_public),
                        json::required("graph", &BenchState::graph));
}

const store::Timestamp kNow = store::Timestamp::from_unix(1'700'000'000);

BenchState large_state(std::size_t contacts) {
    BenchState state;
    state.owner_identity = IdentityId::generate();
    state.owner_device = selvarind::contracts::DeviceId::generate();
    state.graph = test_support::bench_graph(contacts, test_support::Ceremonies::none);
    return state;
}

const BenchState& state_10k() {
    static const BenchState state = large_state(10'000);
    return state;
}

fs::path bench_path() {
    static const test_support::TemporaryDirectory dir("store-bench");
    return dir / "bench.store";
}

void BM_DeriveKeyDefaults(benchmark::State& s) {
    const store::Salt salt = store::detail::random_salt();
    for (auto _ : s) benchmark::DoNotOptimize(store::derive_key("passphrase", salt, store::kDefaultKdf));
}
BENCHMARK(BM_DeriveKeyDefaults)->Unit(benchmark::kMillisecond);

// The state's own JSON, both ways, without files or cipher.
void BM_WriteState10k(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(store::detail::write_plaintext(state_10k()));
}
BENCHMARK(BM_WriteState10k)->Unit(benchmark::kMillisecond);

void BM_ReadState10k(benchmark::State& s) {
    const auto plaintext = store::detail::write_plaintext(state_10k());
    for (auto _ : s) benchmark::DoNotOptimize(json::read_document<BenchState>(plaintext.reveal()).value());
}
BENCHMARK(BM_ReadState10k)->Unit(benchmark::kMillisecond);

// The whole of a command's store work: load, then save.
void BM_LoadSave10k(benchmark::State& s) {
    const fs::path path = bench_path();
    if (!store::save(state_10k(), path, "passphrase", kNow)) std::abort();
    for (auto _ : s) {
        auto loaded = store::load<BenchState>(path, "passphrase", kNow);
        if (!loaded || !store::save(*loaded, path, "passphrase", kNow)) std::abort();
    }
}
BENCHMARK(BM_LoadSave10k)->Unit(benchmark::kMillisecond);

// Writes the whole buffer to the descriptor.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The same steps under one key derived beforehand: read, open, decode, then
// encode, seal, write, flush and rename. The counters split one iteration
// into its steps (milliseconds); the file is written and replaced by the
// system calls of write_private_file and replace_file one at a time, so that
// the flushes to stable storage show apart: `without_fsync` is the
// iteration less the two flushes.
void BM_LoadSave10kWithoutDerivation(benchmark::State& s) {
    const fs::path path = bench_path();
    const store::Salt salt = store::detail::random_salt();
    const auto key = store::derive_key("passphrase", salt, store::kDefaultKdf).value();
    {
        const auto plaintext = store::detail::write_plaintext(state_10k());
        if (!store::detail::seal_and_write(plaintext.reveal(), key, salt, path, kNow)) std::abort();
    }
    const std::vector<std::string> context{std::string(store::kStoreContext)};
    std::map<std::string, double> steps;
    auto clock = std::chrono::steady_clock::now();
    const auto lap = [&](const char* name) {
        const auto now = std::chrono::steady_clock::now();
        steps[name] += std::chrono::duration<double, std::milli>(now - clock).count();
        clock = now;
    };
    std::size_t state_bytes = 0, file_bytes = 0;
    for (auto _ : s) {
        clock = std::chrono::steady_clock::now();
        {
            const std::string text = store::read_file(path).value();
            lap("01_read");
            auto file = store::detail::parse_store_file(text).value();
            lap("02_parse_file");
            const selvarind::bytes::Secret<std::vector<std::uint8_t>> opened(
                std::move(file.envelope).open(key.reveal(), kNow, context).value());
            lap("03_open");
            const auto loaded = json::read_document<BenchState>(opened.reveal_text()).value();
            lap("04_parse_state");
            const auto plaintext = store::detail::write_plaintext(loaded);
            lap("05_write_state");
            auto sealed = selvarind::crypto::EncryptedEnvelope::seal(plaintext.reveal(), key.reveal(),
                                                                     selvarind::contracts::KeyId::generate(), kNow,
                                                                     std::nullopt, context);
            lap("06_seal");
            const std::string out =
                store::detail::write_store_file(store::StoreFile{1, store::kDefaultKdf, salt, std::move(*sealed)});
            lap("07_write_file_json");
            const fs::path temporary = store::temporary_sibling(path);
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) std::abort();
            write_all(fd, out);
            lap("08_write");
            if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
            lap("09_fsync");
            if (std::rename(temporary.c_str(), path.c_str()) != 0) std::abort();
            lap("10_rename");
            const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) std::abort();
            lap("11_fsync_dir");
            state_bytes = plaintext.reveal().size();
            file_bytes = out.size();
        }
        lap("12_release");  // the buffers and the decoded state
    }
    double total = 0;
    for (const auto& [name, ms] : steps) {
        s.counters[name] = ms / static_cast<double>(s.iterations());
        total += ms;
    }
    s.counters["without_fsync"] = (total - steps["09_fsync"] - steps["11_fsync_dir"]) / static_cast<double>(s.iterations());
    s.counters["state_MB"] = static_cast<double>(state_bytes) / 1e6;
    s.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
}
BENCHMARK(BM_LoadSave10kWithoutDerivation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
