#pragma once
// Argon2id derivation of the 32-byte store key from the passphrase.
#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "brivanholt/store/store_error.hpp"
#include "selvarind/bytes/secret.hpp"

namespace brivanholt::store {

using Salt = std::array<std::uint8_t, 32>;

// Argon2id cost parameters as a store file carries them.
struct KdfParams {
    std::uint32_t memory_kib = 0;
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;
    bool operator==(const KdfParams&) const = default;
};

// What every save writes: 64 MiB, three passes, four lanes.
inline constexpr KdfParams kDefaultKdf{65536, 3, 4};

// Bounds against crafted files: a file asking for more is refused rather
// than allowed to make us allocate or spin without limit.
inline constexpr std::uint32_t kMaxMemoryKib = 1024 * 1024;  // 1 GiB
inline constexpr std::uint32_t kMaxIterations = 16;

// The 32-byte key, wiped when released.
using StoreKey = selvarind::bytes::SecretBytes<32>;

// Argon2id v0x13 on one thread. Parameters outside Argon2's range or our
// bounds give KeyDerivation before any hashing.
std::expected<StoreKey, StoreError> derive_key(std::string_view passphrase, const Salt& salt,
                                               const KdfParams& params);

}  // namespace brivanholt::store
