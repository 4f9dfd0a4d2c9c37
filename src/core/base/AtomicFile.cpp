#include "core/base/AtomicFile.h"

#include "core/store/SupportFolder.h"
#include "core/base/Uuid.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::files {

void writeAtomically(const std::filesystem::path& file, std::string_view bytes, bool createFolder) {
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (createFolder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw std::system_error(ec, "create folder " + folder.string());
    }
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on the chained operator+.
    std::string tempName = ".";
    tempName.append(file.filename().string()).append(".tmp-").append(Uuid::random().toString());
    const auto temp = folder / tempName;
    try {
        {
            fs::UniqueFd fd = fs::createExclusive(temp, 0644);
            if (!io::writeAll(fd.get(), bytes.data(), bytes.size()))
                throw std::system_error(errno, std::generic_category(), "write " + temp.string());
            fs::fsyncFd(fd.get());
        }
        if (::rename(temp.c_str(), file.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "rename " + file.string());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    fs::fsyncDirectory(folder);
}

bool tryWriteAtomically(const std::filesystem::path& file, std::string_view bytes) noexcept {
    try {
        if (file.has_parent_path()) support::ensureFolder(file.parent_path());
        writeAtomically(file, bytes, false);
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<std::string> readWhole(const std::filesystem::path& file, std::int64_t maxBytes) {
    // Non-blocking open and a regular-file check: a FIFO or device under a store's name (a foreign
    // drive can hold anything) must fail the read, not block it forever.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "open " + file.string());
    }
    fs::UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "stat " + file.string());
    if (!S_ISREG(st.st_mode)) throw std::system_error(EINVAL, std::generic_category(), "not a regular file: " + file.string());
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = io::read(fd, buffer, sizeof buffer);
        if (n < 0) throw std::system_error(errno, std::generic_category(), "read " + file.string());
        if (n == 0) break;
        if (static_cast<std::int64_t>(out.size()) + n > maxBytes)
            throw std::length_error("file too large: " + file.string());
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<std::filesystem::path> keepUnreadableAside(const std::filesystem::path& file, Date now) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const auto seconds = static_cast<long long>(std::floor(dates::toUnixSeconds(now)));
    const std::string base = file.filename().string() + ".unreadable-" + std::to_string(seconds);
    for (int n = 1; n <= 100; ++n) {
        const auto aside = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        if (std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found) {
            // Kept already in this second (same content), or another file took the name.
            std::optional<std::string> kept, current;
            try {
                kept = readWhole(aside);
                current = readWhole(file);
            } catch (const std::exception&) {
            }
            if (kept && current && *kept == *current) return aside;
            continue;
        }
        std::filesystem::copy_file(file, aside, std::filesystem::copy_options::none, ec);
        if (!ec) return aside;
        std::filesystem::remove(aside, ec);
        // The copy failed (a read error, a full drive): move the file itself aside, so that no
        // later save of defaults replaces it.
        if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vesk::files
