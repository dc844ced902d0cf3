// Reading throughput of the record engine on documents shaped like a store's
// decrypted state: a large byte string and a long list of identity records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "selvarind/identity/identity_reference.hpp"
#include "selvarind/json/record.hpp"

namespace {

using selvarind::identity::IdentityReference;
namespace json = selvarind::json;
namespace contracts = selvarind::contracts;

// The byte-string document: one member holding the 20 million elements of the read and write
// benchmarks.
struct Blob {
    std::vector<std::uint8_t> ciphertext;
};

struct Identities {
    std::vector<IdentityReference> identities;
};

}  // namespace

namespace {

// Declares the JSON form read and written for Blob: a record named "Blob" whose member
// "ciphertext" is required; Identities below follows the same pattern.
constexpr auto json_record(json::type_tag<Blob>) {
    return json::record("Blob", json::Absent::omitted, json::required("ciphertext", &Blob::ciphertext));
}

constexpr auto json_record(json::type_tag<Identities>) {
    return json::record("Identities", json::Absent::omitted, json::required("identities", &Identities::identities));
}

// Fills the bytes from a linear congruential generator with a fixed seed and keeps the top byte of
// each state, so the document is the same on every run and mixes one-, two- and three-digit
// elements.
std::string blob_document(std::size_t size) {
    Blob blob;
    blob.ciphertext.resize(size);
    std::uint32_t state = 12345;
    for (auto& b : blob.ciphertext) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return json::write_compact(blob);
}

// Record i gets a uuid whose first eight bytes hold i, lowest byte first, with zeros after, so
// every record's identity differs; its timestamps count up one second per record.
std::string identities_document(std::size_t count) {
    Identities list;
    list.identities.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        IdentityReference r;
        contracts::Uuid uuid{};
        for (std::size_t k = 0; k < 8; ++k) uuid.bytes[k] = static_cast<std::uint8_t>(i >> (k * 8));
        r.identity_id = contracts::IdentityId(uuid);
        r.identity_kind = selvarind::identity::IdentityKind::contact;
        r.public_signing_key = contracts::KeyId(uuid);
        r.verification_state = selvarind::identity::VerificationState::locally_verified;
        r.trust_source = selvarind::identity::TrustSource::user_confirmed;
        r.created_at = contracts::Timestamp::from_unix(1'700'000'000 + static_cast<std::int64_t>(i));
        r.updated_at = contracts::Timestamp::from_unix(1'700'000'000 + static_cast<std::int64_t>(i), 500'000'000);
        list.identities.push_back(r);
    }
    return json::write_compact(list);
}

// The text is built once, outside the timed loop; each iteration reads all of it, and a failed
// read ends the benchmark with the error's message.
void BM_ReadByteString(benchmark::State& state) {
    const std::string text = blob_document(20'000'000);
    for (auto _ : state) {
        auto blob = json::read_document<Blob>(text);
        if (!blob) state.SkipWithError(blob.error().to_string().c_str());
        benchmark::DoNotOptimize(blob);
    }
    // Throughput counts bytes of JSON text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadByteString)->Unit(benchmark::kMillisecond);

void BM_WriteByteString(benchmark::State& state) {
    // The value to write comes from reading the generated text, so writing is timed on what
    // reading produced.
    const auto blob = json::read_document<Blob>(blob_document(20'000'000)).value();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json::write_compact(blob);
        // Every iteration writes the same value, so the last size stands for all of them.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteByteString)->Unit(benchmark::kMillisecond);

void BM_ReadIdentityList(benchmark::State& state) {
    const std::string text = identities_document(100'000);
    for (auto _ : state) {
        auto list = json::read_document<Identities>(text);
        if (!list) state.SkipWithError(list.error().to_string().c_str());
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadIdentityList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
