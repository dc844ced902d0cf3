/*
 * Both helpers forward to libsodium.
 */
#include "selvarind/bytes/secret.hpp"

#include <sodium.h>

namespace selvarind::bytes {

void wipe(void* data, std::size_t size) noexcept { sodium_memzero(data, size); }

bool same_bytes(const void* a, const void* b, std::size_t size) noexcept { return sodium_memcmp(a, b, size) == 0; }

}  // namespace selvarind::bytes
