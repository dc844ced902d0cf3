/*
 * Checks the cost parameters a store file carries, first against Argon2's own limits and then
 * against the store's bounds, then runs Argon2id with them straight into the key's writable bytes.
 */
#include "brivanholt/store/kdf.hpp"

#include <argon2.h>

#include <cstring>
#include <limits>

namespace brivanholt::store {

namespace {

// Example: kDefaultKdf {65536, 3, 4} passes, since 65536 ≥ 8·4 = 32 and it stays within 1 GiB and
// 16 passes; four lanes with 16 KiB fail the minimum.
bool params_acceptable(const KdfParams& p) {
    const bool argon2_range = p.parallelism >= 1 && p.parallelism <= 0xFFFFFF && p.iterations >= 1 &&
                              p.memory_kib >= 8 && std::uint64_t{p.memory_kib} >= 8ULL * p.parallelism;
    return argon2_range && p.memory_kib <= kMaxMemoryKib && p.iterations <= kMaxIterations;
}

}  // namespace

std::expected<StoreKey, StoreError> derive_key(std::string_view passphrase, const Salt& salt,
                                               const KdfParams& params) {
    if (!params_acceptable(params)) return std::unexpected(StoreError::key_derivation());
    // pwdlen is 32-bit, so a longer passphrase would be truncated by the cast below; it is refused
    // instead.
    if (passphrase.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(StoreError::key_derivation());

    StoreKey key;
    auto& out = key.writable();
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<std::uint32_t>(out.size());
    // argon2 takes a mutable pointer but only reads the password and salt.
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(passphrase.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
    ctx.salt = const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.t_cost = params.iterations;
    ctx.m_cost = params.memory_kib;
    ctx.lanes = params.parallelism;
    // Lanes shape the hash but threads do not, so one thread gives the same key that more would.
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    // Any Argon2 failure, such as a memory allocation that fails, becomes KeyDerivation and the
    // partly written key is dropped.
    if (argon2_ctx(&ctx, Argon2_id) != ARGON2_OK) return std::unexpected(StoreError::key_derivation());
    return key;
}

}  // namespace brivanholt::store
