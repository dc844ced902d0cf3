/*
 * Decides whether a 32-byte edwards25519 encoding has a y for which some x lies on the curve,
 * using OpenSSL big-number arithmetic mod p. Every BIGNUM and the BN_CTX sit in unique_ptrs whose
 * deleters free them, so each early return releases them.
 */
#include "selvarind/crypto/edwards.hpp"

#include <openssl/bn.h>

#include <memory>

namespace selvarind::crypto::detail {
namespace {

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// d = -121665 / 121666 mod p.
constexpr const char* kCurveD = "37095705934669439343138083508754565189542113879843219016388785533085940283555";

Bn from_decimal(const char* text) {
    BIGNUM* n = nullptr;
    BN_dec2bn(&n, text);
    return Bn(n);
}

// Builds p = 2^255 - 19 by setting bit 255 of a zero number and subtracting 19.
Bn field_prime() {
    Bn p(BN_new());
    BN_set_bit(p.get(), 255);
    BN_sub_word(p.get(), 19);
    return p;
}

}  // namespace

bool decompresses(const std::array<std::uint8_t, 32>& encoding) {
    std::array<std::uint8_t, 32> y_bytes = encoding;
    // Bit 7 of the last byte is the sign of x and must not enter y, so y read little-endian is at
    // most 2^255 - 1, which can still exceed p.
    y_bytes[31] &= 0x7F;
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn p = field_prime();
    Bn d = from_decimal(kCurveD);
    Bn y(BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr));
    Bn yy(BN_new()), u(BN_new()), v(BN_new()), uv(BN_new());
    // One test covers every allocation and the decimal parse; any failure reports the encoding as
    // not decompressing.
    if (!ctx || !p || !d || !y || !yy || !u || !v || !uv) return false;
    bool ok = BN_mod_sqr(yy.get(), y.get(), p.get(), ctx.get())          // y^2
              && BN_mod_sub(u.get(), yy.get(), BN_value_one(), p.get(), ctx.get())  // y^2 - 1
              && BN_mod_mul(v.get(), yy.get(), d.get(), p.get(), ctx.get())        // d*y^2
              && BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get())  // d*y^2 + 1
              && BN_mod_mul(uv.get(), u.get(), v.get(), p.get(), ctx.get());
    if (!ok) return false;
    // v is never zero (-1/d is not a square), so u/v is a square exactly when
    // u*v is a square or zero.
    int symbol = BN_kronecker(uv.get(), p.get(), ctx.get());
    // Symbol 0 is the x = 0 case: y = 1 gives u = 0, so uv = 0 and the encoding passes. A symbol
    // of -1 fails.
    return symbol == 0 || symbol == 1;
}

}  // namespace selvarind::crypto::detail
