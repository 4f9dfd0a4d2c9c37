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

namespace {

// Where a write through file lands: the end of its chain of symbolic links (a dangling link's
// target included). Gives up after 40 links, as the kernel does.
std::filesystem::path linkTarget(const std::filesystem::path& file) {
    std::filesystem::path target = file;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        std::error_code ec;
        const auto next = std::filesystem::read_symlink(target, ec);
        if (ec) return target;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    throw std::system_error(ELOOP, std::generic_category(), "write " + file.string());
}

} // namespace

void writeAtomically(const std::filesystem::path& file, std::string_view bytes, bool createFolder, Links links,
                     mode_t mode) {
    const auto linkFolder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (createFolder) {
        std::error_code ec;
        std::filesystem::create_directories(linkFolder, ec);
        if (ec) throw std::system_error(ec, "create folder " + linkFolder.string());
    }
    // A link is written through: the new content replaces its target, beside the target.
    const auto target = links == Links::follow ? linkTarget(file) : file;
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on the chained operator+.
    std::string tempName = ".";
    tempName.append(target.filename().string()).append(".tmp-").append(Uuid::random().toString());
    const auto temp = folder / tempName;
    try {
        {
            fs::UniqueFd fd = fs::createExclusive(temp, mode);
            if (!io::writeAll(fd.get(), bytes.data(), bytes.size()))
                throw std::system_error(errno, std::generic_category(), "write " + temp.string());
            fs::fsyncFd(fd.get());
        }
        if (::rename(temp.c_str(), target.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "rename " + target.string());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    fs::fsyncDirectory(folder);
}

bool tryWriteAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) noexcept {
    try {
        if (file.has_parent_path()) support::ensureFolder(file.parent_path());
        writeAtomically(file, bytes, false, Links::follow, mode);
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<std::string> readWhole(const std::filesystem::path& file, std::int64_t maxBytes, Links links) {
    // Non-blocking open and a regular-file check: a FIFO or device under a store's name (a foreign
    // drive can hold anything) must fail the read, not block it forever.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "open " + file.string());
    }
    fs::UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "stat " + file.string());
    if (!S_ISREG(st.st_mode)) throw std::system_error(EINVAL, std::generic_category(), "not a regular file: " + file.string());
    if (st.st_size > maxBytes) throw std::length_error("file too large: " + file.string());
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

namespace {

// Whether two files hold the same bytes: sizes first, then the contents in chunks. False when
// either cannot be read.
bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b, Links links) {
    const int noFollow = links == Links::refuse ? O_NOFOLLOW : 0;
    fs::UniqueFd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    fs::UniqueFd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow));
    struct stat sa {}, sb {};
    if (!fa || !fb || ::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0) return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    std::string ba(65536, '\0'), bb(65536, '\0');
    for (;;) {
        const ssize_t na = io::read(fa.get(), ba.data(), ba.size());
        if (na < 0) return false;
        std::size_t filled = 0;
        while (filled < static_cast<std::size_t>(na)) {
            const ssize_t nb = io::read(fb.get(), bb.data() + filled, static_cast<std::size_t>(na) - filled);
            if (nb <= 0) return false;
            filled += static_cast<std::size_t>(nb);
        }
        if (na == 0) return io::read(fb.get(), bb.data(), 1) == 0;
        if (ba.compare(0, filled, bb, 0, filled) != 0) return false;
    }
}

} // namespace

std::optional<std::filesystem::path> keepUnreadableAside(const std::filesystem::path& file, Date now, Links links) {
    std::error_code ec;
    const auto status = links == Links::refuse ? std::filesystem::symlink_status(file, ec) : std::filesystem::status(file, ec);
    const bool link = status.type() == std::filesystem::file_type::symlink;
    if (!link && status.type() != std::filesystem::file_type::regular) return std::nullopt;
    const std::string prefix = file.filename().string() + ".unreadable-";
    // The same content kept aside before (by an earlier read or save) is not kept again.
    if (!link) {
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path().empty() ? "." : file.parent_path(), ec))
            if (entry.path().filename().string().starts_with(prefix) && sameContent(entry.path(), file, links))
                return entry.path();
    }
    const auto seconds = static_cast<long long>(std::floor(dates::toUnixSeconds(now)));
    const std::string base = prefix + std::to_string(seconds);
    for (int n = 1; n <= 100; ++n) {
        const auto aside = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        if (std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found) continue;
        if (!link) {
            std::filesystem::copy_file(file, aside, std::filesystem::copy_options::none, ec);
            if (!ec) return aside;
            std::filesystem::remove(aside, ec);
        }
        // A link is moved aside as it is. A file that cannot be copied (a read error, a full
        // drive) is moved aside itself, so that no later save of defaults replaces it.
        if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vesk::files
