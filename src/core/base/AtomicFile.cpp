#include "core/base/AtomicFile.h"

#include "core/base/Uuid.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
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
        if (file.has_parent_path()) fs::ensurePrivateFolder(file.parent_path());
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

std::optional<std::filesystem::path> keepUnreadableAside(const std::filesystem::path& file, Date now, Links links) {
    // A followed link keeps its target aside, beside the target: that is the file a save would
    // replace, and the link then leads to the new file like before.
    std::filesystem::path subject = file;
    try {
        if (links == Links::follow) subject = linkTarget(file);
    } catch (const std::exception&) {
        return std::nullopt; // a loop of links: nothing a save could replace either
    }
    struct stat st {};
    if (::lstat(subject.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return std::nullopt;
    // Renamed, never read or copied: the file may be huge (a sparse file of gigabytes), and a
    // rename in its own folder costs nothing and cannot fill the drive.
    const auto folder = subject.has_parent_path() ? subject.parent_path() : std::filesystem::path(".");
    const auto seconds = static_cast<long long>(std::floor(dates::toUnixSeconds(now)));
    const std::string base = subject.filename().string() + ".unreadable-" + std::to_string(seconds);
    std::string failure = "no free name";
    for (int n = 1; n <= 100; ++n) {
        const auto aside = folder / (n == 1 ? base : base + "-" + std::to_string(n));
        try {
            switch (fs::renameNoReplace(subject, aside)) {
            case fs::RenameOutcome::renamed:
                try {
                    fs::fsyncDirectory(folder);
                } catch (const std::exception&) {
                    // Renamed all the same; the name is durable at the folder's next sync.
                }
                return aside;
            case fs::RenameOutcome::targetExists:
                continue; // an earlier file kept aside keeps its name
            case fs::RenameOutcome::crossDevice:
                failure = "not on one file system";
                break;
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        break;
    }
    // Left where it is: the caller goes on with its defaults. Said on standard error, as the
    // store that called may be the diagnostics log itself.
    std::fprintf(stderr, "vesk: %s could not be read and could not be set aside (%s); it stays as it is\n",
                 subject.c_str(), failure.c_str());
    return std::nullopt;
}

} // namespace vesk::files
