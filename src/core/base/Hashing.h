#pragma once
// SHA-256 digests as 64 lower-case hexadecimal characters (files: core/engine/FileHashing.h).

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace vesk::Hashing {

// A running SHA-256 computation (OpenSSL EVP).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    void update(std::span<const std::byte> bytes);
    // The digest text; the computation cannot be updated afterwards.
    std::string finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The digest text of 32 digest bytes: "%02x" each, joined.
std::string hexText(std::span<const unsigned char> digest);

// The digest text of bytes in memory.
std::string sha256(std::span<const std::byte> bytes);

} // namespace vesk::Hashing
