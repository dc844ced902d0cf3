/*
 * Ed25519 signing and verification over OpenSSL's EVP interface, plus hex parsing of signatures.
 * Every sign or verify call builds a fresh EVP key and message context held by unique_ptr with the
 * deleters below, so no OpenSSL object outlives the call. SigningKey derives its public key once,
 * at construction. Any verification failure becomes SignatureInvalid, while signing failures end
 * the process through bytes::fatal.
 */
#include "selvarind/crypto/sign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "selvarind/bytes/hex.hpp"
#include "selvarind/bytes/random.hpp"
#include "selvarind/crypto/edwards.hpp"
#include "selvarind/crypto/hex.hpp"
#include "selvarind/error/debug_quote.hpp"

namespace selvarind::crypto {

using error::CoreError;

namespace {

// These deleters let unique_ptr free the OpenSSL objects on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr const char* kSignFailed = "signature operation failed";

// Yields a null Pkey if OpenSSL refuses the seed, and each caller checks for that.
Pkey private_key(const SigningKey::Seed& seed) {
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.reveal().data(), seed.reveal().size()));
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Signature

std::expected<Signature, CoreError> Signature::from_hex(std::string_view text) {
    // 128 digits are the 64 signature bytes. The length is checked first because decode_pairs
    // needs exactly twice the buffer size.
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

std::string Signature::to_hex() const { return bytes::to_hex(bytes_); }

// VerifyingKey

std::expected<VerifyingKey, CoreError> VerifyingKey::from_bytes(const Bytes& bytes) {
    // A key is built here only after detail::decompresses accepts the bytes.
    if (!detail::decompresses(bytes))
        return std::unexpected(
            CoreError::validation("invalid ed25519 public key: signature error: Cannot decompress Edwards point"));
    return VerifyingKey(bytes);
}

hash::ContentHash VerifyingKey::fingerprint() const { return hash::blake3_hash(bytes_); }

std::expected<void, CoreError> VerifyingKey::verify_bytes(std::span<const std::uint8_t> message,
                                                          const Signature& signature) const {
    // A null key or context does not stop the flow: the condition short-circuits and the result is
    // SignatureInvalid.
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_.data(), bytes_.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    // Ed25519 takes no digest, hence the null digest arguments. The check runs as one
    // EVP_DigestVerify call over the whole message.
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

SigningKey::SigningKey(Seed seed) : seed_(std::move(seed)) {
    Pkey key = private_key(seed_);
    // Goes in as the buffer size and comes out as the number of bytes written; anything but 32 is
    // treated as failure.
    std::size_t length = public_.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_.data(), &length) != 1 || length != public_.size())
        bytes::fatal(kSignFailed);
}

SigningKey SigningKey::from_bytes(std::span<const std::uint8_t, 32> seed) {
    Seed secret;
    // The span's static extent guarantees exactly 32 bytes to copy.
    std::ranges::copy(seed, secret.writable().begin());
    return SigningKey(std::move(secret));
}

SigningKey SigningKey::generate() {
    Seed seed;
    bytes::fill_random(seed.writable());
    return SigningKey(std::move(seed));
}

Signature SigningKey::sign_bytes(std::span<const std::uint8_t> message) const {
    // The EVP key is rebuilt from the seed for each signature.
    Pkey key = private_key(seed_);
    MdCtx ctx(EVP_MD_CTX_new());
    Signature::Bytes signature{};
    std::size_t length = signature.size();
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
        length != signature.size())
        bytes::fatal(kSignFailed);
    return Signature(signature);
}

Signature SigningKey::sign_bytes(std::string_view message) const { return sign_bytes(as_bytes(message)); }

}  // namespace selvarind::crypto
