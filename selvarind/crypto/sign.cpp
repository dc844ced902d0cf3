#include "selvarind/crypto/sign.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <memory>

#include "selvarind/crypto/edwards.hpp"
#include "selvarind/crypto/hex.hpp"
#include "selvarind/crypto/random.hpp"
#include "selvarind/error/debug_quote.hpp"

namespace selvarind::crypto {

using error::CoreError;

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr const char* kSignFailed = "signature operation failed";

Pkey private_key(const SigningKey::Seed& seed) {
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Signature

std::expected<Signature, CoreError> Signature::from_hex(std::string_view text) {
    if (text.size() != 128)
        return std::unexpected(
            CoreError::validation("ed25519 signature must be 128 hex characters, got " + std::to_string(text.size())));
    Bytes bytes{};
    auto decoded = detail::decode_pairs(text, bytes);
    if (decoded.fault == detail::HexFault::NotUtf8)
        return std::unexpected(CoreError::validation("signature is not ASCII"));
    if (decoded.fault == detail::HexFault::NotHex)
        return std::unexpected(CoreError::validation("invalid hex in signature: " + error::debug_quote(decoded.pair)));
    return Signature(bytes);
}

std::string Signature::to_hex() const { return detail::to_hex(bytes_); }

// VerifyingKey

std::expected<VerifyingKey, CoreError> VerifyingKey::from_bytes(const Bytes& bytes) {
    if (!detail::decompresses(bytes))
        return std::unexpected(
            CoreError::validation("invalid ed25519 public key: signature error: Cannot decompress Edwards point"));
    return VerifyingKey(bytes);
}

hash::ContentHash VerifyingKey::fingerprint() const { return hash::blake3_hash(bytes_); }

std::expected<void, CoreError> VerifyingKey::verify_bytes(std::span<const std::uint8_t> message,
                                                          const Signature& signature) const {
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_.data(), bytes_.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    if (key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), signature.bytes().data(), signature.bytes().size(), message.data(),
                         message.size()) == 1)
        return {};
    return std::unexpected(CoreError::signature_invalid());
}

std::expected<void, CoreError> VerifyingKey::verify_bytes(std::string_view message, const Signature& signature) const {
    return verify_bytes(as_bytes(message), signature);
}

// SigningKey

SigningKey SigningKey::from_bytes(const Seed& seed) {
    Pkey key = private_key(seed);
    VerifyingKey::Bytes public_key{};
    std::size_t length = public_key.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) != 1 || length != public_key.size())
        detail::fatal(kSignFailed);
    return SigningKey(seed, public_key);
}

SigningKey SigningKey::generate() {
    Seed seed{};
    detail::fill_random(seed);
    SigningKey key = from_bytes(seed);
    sodium_memzero(seed.data(), seed.size());
    return key;
}

SigningKey::SigningKey(SigningKey&& other) noexcept : seed_(other.seed_), public_(other.public_) { other.wipe(); }

SigningKey& SigningKey::operator=(const SigningKey& other) {
    seed_ = other.seed_;
    public_ = other.public_;
    return *this;
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
    if (this != &other) {
        seed_ = other.seed_;
        public_ = other.public_;
        other.wipe();
    }
    return *this;
}

SigningKey::~SigningKey() { wipe(); }

void SigningKey::wipe() { sodium_memzero(seed_.data(), seed_.size()); }

Signature SigningKey::sign_bytes(std::span<const std::uint8_t> message) const {
    Pkey key = private_key(seed_);
    MdCtx ctx(EVP_MD_CTX_new());
    Signature::Bytes bytes{};
    std::size_t length = bytes.size();
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), bytes.data(), &length, message.data(), message.size()) != 1 ||
        length != bytes.size())
        detail::fatal(kSignFailed);
    return Signature(bytes);
}

Signature SigningKey::sign_bytes(std::string_view message) const { return sign_bytes(as_bytes(message)); }

}  // namespace selvarind::crypto
