#pragma once
// Point decoding for Ed25519 public keys. Internal to selvarind_crypto.
#include <array>
#include <cstdint>

namespace selvarind::crypto::detail {

// True when the 32 bytes decompress to a point of edwards25519: with y the
// low 255 bits taken modulo p (non-canonical encodings are not refused),
// x^2 = (y^2 - 1) / (d*y^2 + 1) must have a solution. The sign bit only picks
// between x and -x, so it never makes an encoding fail, even when x = 0.
bool decompresses(const std::array<std::uint8_t, 32>& encoding);

}  // namespace selvarind::crypto::detail
