#pragma once
// A fixture for commands run on real stores: one passphrase, stores made with
// identity create, contacts added with contact add, and the state read and
// written through the store library where a test needs what no command makes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apps/brivanholtctl/state.hpp"
#include "brivanholt/store/store.hpp"
#include "selvarind/crypto/sign.hpp"
#include "selvarind/json/record.hpp"
#include "tests/e2e/runner.hpp"

namespace brivanholtctl::e2e {

inline const std::string kStorePass = "correct horse";

inline std::string hex(const std::array<std::uint8_t, 32>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// A real public key, as a contact would hand it over.
inline std::string public_key_hex(std::uint8_t seed_byte) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(seed_byte);
    return hex(selvarind::crypto::SigningKey::from_bytes(seed).verifying_key_bytes());
}

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline selvarind::json::Object json_object(const RunResult& r) {
    auto value = selvarind::json::read_document<selvarind::json::Value>(r.out);
    EXPECT_TRUE(value && value->is_object()) << r;
    return value && value->is_object() ? value->as_object() : selvarind::json::Object{};
}

inline std::string member(const RunResult& r, const std::string& name) {
    const selvarind::json::Object object = json_object(r);
    const auto found = object.find(name);
    return found != object.end() && found->second.is_string() ? found->second.as_string() : std::string();
}

class StoreCliTest : public CliTest {
protected:
    RunResult cli(const std::vector<std::string>& args) const { return run_with(kStorePass, args); }

    // Makes a store and returns its identity id.
    std::string create_store(const std::string& store = "brivanholt.store") const {
        const RunResult r = cli({"--json", "--store", store, "identity", "create"});
        EXPECT_EQ(r.status, 0) << r;
        return member(r, "identity");
    }

    std::string add_contact(const std::string& identity, const std::string& key,
                            const std::string& store = "brivanholt.store") const {
        const RunResult r = cli({"--store", store, "contact", "add", identity, key, "--json"});
        EXPECT_EQ(r.status, 0) << r;
        return member(r, "contact");
    }

    CliState load(const std::string& store = "brivanholt.store") const {
        auto state =
            brivanholt::store::load<CliState>(dir() / store, kStorePass, selvarind::contracts::Timestamp::now());
        EXPECT_TRUE(state.has_value());
        return state ? std::move(*state) : CliState{};
    }

    void save(const CliState& state) const {
        ASSERT_TRUE(brivanholt::store::save(state, dir() / "brivanholt.store", kStorePass,
                                            selvarind::contracts::Timestamp::now())
                        .has_value());
    }
};

}  // namespace brivanholtctl::e2e
