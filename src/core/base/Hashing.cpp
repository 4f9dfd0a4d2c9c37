/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes digests as lower-case hex text. A
 * Sha256 takes any number of update calls and then one finish; sha256() does all three for a
 * buffer in memory.
 */
#include "core/base/Hashing.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vesk::Hashing {

// Holds the OpenSSL context behind the pointer, so evp.h stays out of the header, and frees the
// context together with the object.
struct Sha256::Context {
    EVP_MD_CTX* ctx = nullptr;
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->ctx = EVP_MD_CTX_new();
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
    // An empty span is skipped without calling OpenSSL.
    if (!bytes.empty() && EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1) throw std::runtime_error("SHA-256 final failed");
    return hexText(std::span<const unsigned char>(digest, length));
}

std::string hexText(std::span<const unsigned char> digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    // Each byte gives two characters, high nibble first: 0xA7 gives "a7".
    for (unsigned char b : digest) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0xf]);
    }
    return text;
}

std::string sha256(std::span<const std::byte> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

} // namespace vesk::Hashing
