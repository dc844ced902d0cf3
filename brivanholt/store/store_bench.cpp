// Loading and saving a store whose state holds 10 000 or 100 000 contacts. The two
// Argon2id derivations of a load and a save are the deliberate cost; the
// benchmarks below separate them from everything else.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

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

// The state of the benchmark's argument, built once per size.
const BenchState& state_of(const benchmark::State& s) {
    static std::map<std::int64_t, BenchState> states;
    const std::int64_t contacts = s.range(0);
    auto found = states.find(contacts);
    if (found == states.end()) found = states.emplace(contacts, large_state(static_cast<int>(contacts))).first;
    return found->second;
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
void BM_WriteState(benchmark::State& s) {
    const BenchState& state = state_of(s);
    for (auto _ : s) benchmark::DoNotOptimize(store::detail::write_plaintext(state));
}
BENCHMARK(BM_WriteState)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReadState(benchmark::State& s) {
    const auto plaintext = store::detail::write_plaintext(state_of(s));
    for (auto _ : s) benchmark::DoNotOptimize(json::read_document<BenchState>(plaintext.reveal()).value());
}
BENCHMARK(BM_ReadState)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The whole of a command's store work: load, then save.
void BM_LoadSave(benchmark::State& s) {
    const fs::path path = bench_path();
    if (!store::save(state_of(s), path, "passphrase", kNow)) std::abort();
    for (auto _ : s) {
        auto loaded = store::load<BenchState>(path, "passphrase", kNow);
        if (!loaded || !store::save(*loaded, path, "passphrase", kNow)) std::abort();
    }
}
BENCHMARK(BM_LoadSave)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same steps under one key derived beforehand: read and decode the file,
// open, decode the state, then write the file (the state written, sealed and
// encoded as it goes), flush and rename. The counters split one iteration
// into its steps (milliseconds); the file is written and replaced by the
// system calls of write_private_file and replace_file one at a time, so that
// the flushes to stable storage show apart: `without_fsync` is the iteration
// less the two flushes.
void BM_LoadSaveWithoutDerivation(benchmark::State& s) {
    const fs::path path = bench_path();
    const store::Salt salt = store::detail::random_salt();
    const auto key = store::derive_key("passphrase", salt, store::kDefaultKdf).value();
    const auto writer_of = [](const BenchState& state) {
        return [&state](json::Writer& w) { json::codec<BenchState>::write(w, state); };
    };
    {
        auto sealer = store::detail::begin_seal(key, kNow).value();
        if (!store::detail::write_store_file(path, sealer, salt, writer_of(state_of(s)))) std::abort();
    }
    std::map<std::string, double> steps;
    auto clock = std::chrono::steady_clock::now();
    const auto lap = [&](const char* name) {
        const auto now = std::chrono::steady_clock::now();
        steps[name] += std::chrono::duration<double, std::milli>(now - clock).count();
        clock = now;
    };
    std::size_t file_bytes = 0;
    for (auto _ : s) {
        clock = std::chrono::steady_clock::now();
        {
            auto file = store::detail::read_store_file(path).value();
            lap("01_read_file");
            const auto opened = store::detail::open_envelope(std::move(file), key, kNow).value();
            lap("02_open");
            const auto loaded = json::read_document<BenchState>(opened.reveal_text()).value();
            lap("03_parse_state");
            const fs::path temporary = store::temporary_sibling(path);
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            auto sealer = store::detail::begin_seal(key, kNow).value();
            if (fd < 0 || !store::detail::write_store_text(fd, sealer, salt, writer_of(loaded))) std::abort();
            file_bytes = static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR));
            lap("04_write_file");
            if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
            lap("05_fsync");
            if (std::rename(temporary.c_str(), path.c_str()) != 0) std::abort();
            lap("06_rename");
            const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) std::abort();
            lap("07_fsync_dir");
        }
        lap("08_release");  // the buffers and the decoded state
    }
    double total = 0;
    for (const auto& [name, ms] : steps) {
        s.counters[name] = ms / static_cast<double>(s.iterations());
        total += ms;
    }
    s.counters["without_fsync"] = (total - steps["05_fsync"] - steps["07_fsync_dir"]) / static_cast<double>(s.iterations());
    s.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
}
BENCHMARK(BM_LoadSaveWithoutDerivation)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
