#pragma once
// The outer record of a store file: format version, Argon2id parameters,
// salt, and the envelope that seals the program state.
#include <cstdint>
#include <string_view>

#include "brivanholt/store/kdf.hpp"
#include "selvarind/crypto/envelope.hpp"
#include "selvarind/json/record.hpp"

namespace brivanholt::store {

inline constexpr std::uint16_t kFormatVersion = 1;
// The one context string a store envelope is bound to.
inline constexpr std::string_view kStoreContext = "brivanholt/local-store/v1";

struct StoreFile {
    std::uint16_t format_version = kFormatVersion;
    KdfParams kdf;
    Salt salt{};
    selvarind::crypto::EncryptedEnvelope envelope;
    bool operator==(const StoreFile&) const = default;
};

constexpr auto json_record(selvarind::json::type_tag<KdfParams>) {
    namespace json = selvarind::json;
    return json::record("KdfParams", json::Absent::omitted, json::required("memory_kib", &KdfParams::memory_kib),
                        json::required("iterations", &KdfParams::iterations),
                        json::required("parallelism", &KdfParams::parallelism));
}

constexpr auto json_record(selvarind::json::type_tag<StoreFile>) {
    namespace json = selvarind::json;
    return json::record("StoreFile", json::Absent::omitted,
                        json::required("format_version", &StoreFile::format_version),
                        json::required("kdf", &StoreFile::kdf), json::required("salt", &StoreFile::salt),
                        json::required("envelope", &StoreFile::envelope));
}

}  // namespace brivanholt::store
