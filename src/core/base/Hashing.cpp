#include "core/base/Hashing.h"

#include "core/base/Cancellation.h"
#include "core/engine/ChunkPipeline.h"
#include "core/platform/FileSystem.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <stdexcept>

namespace vesk::Hashing {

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
    for (unsigned char b : digest) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0xf]);
    }
    return text;
}

std::string sha256(int fd, std::stop_token stop) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 hash;
    // Reading on this thread overlaps with hashing on the consumer's.
    ChunkPipeline::run(fd, {{[&](std::span<const std::byte> chunk) { hash.update(chunk); }, {}}}, {},
                       std::move(stop), 2);
    return hash.finish();
}

std::string sha256(const std::filesystem::path& file, std::stop_token stop) {
    const fs::UniqueFd fd = fs::openForReading(file);
    return sha256(fd.get(), std::move(stop));
}

std::string sha256FromMedium(const std::filesystem::path& file, bool syncFirst, std::stop_token stop) {
    const fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw std::system_error(errno, std::generic_category(), "open " + file.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat " + file.string());
    if (!S_ISREG(st.st_mode)) throw std::system_error(EINVAL, std::generic_category(), "not a regular file: " + file.string());
    if (syncFirst) fs::fsyncFd(fd.get());
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    return sha256(fd.get(), std::move(stop));
}

std::optional<std::string> sha256IfReadable(const std::filesystem::path& file, std::stop_token stop) {
    try {
        return sha256(file, std::move(stop));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string sha256(std::span<const std::byte> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

} // namespace vesk::Hashing
