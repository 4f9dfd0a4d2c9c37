/*
 * Decides from the kernel's mount table whether a folder lies on a mount that nothing may be
 * written through: of finds the mount holding the folder and names its driver and mount point, and
 * check turns that into a thrown error.
 */
#include "core/platform/WriteRefusal.h"

#include "core/base/VeskError.h"
#include "core/platform/MountTable.h"

#include <fstream>
#include <iterator>

namespace vesk {

namespace stdfs = std::filesystem;

bool WriteRefusal::refusesType(std::string_view fsType) { return fsType == "fuse.fusefat"; }

std::optional<WriteRefusal> WriteRefusal::of(const stdfs::path& folder, const stdfs::path& procRoot) {
    std::error_code ec;
    stdfs::path path = stdfs::weakly_canonical(stdfs::absolute(folder, ec), ec);
    // If resolving fails, the folder is judged by its normalized absolute path as written.
    if (ec) path = stdfs::absolute(folder, ec).lexically_normal();
    // Read past the I/O seam: the table is the kernel's, never a file of a drive a test fails.
    std::ifstream in(procRoot / "self/mountinfo", std::ios::binary);
    // An unreadable table gives no refusal, so writing goes ahead.
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto table = mounts::parse(text);
    const MountEntry* holder = mounts::holderOf(table, path);
    if (!holder || !refusesType(holder->fsType)) return std::nullopt;
    const std::string& type = holder->fsType;
    // The driver is the type after its first dot: "fuse.fusefat" gives "fusefat".
    return WriteRefusal{type.substr(type.find('.') + 1), holder->mountPoint};
}

void WriteRefusal::check(const stdfs::path& folder, const stdfs::path& procRoot) {
    if (auto refusal = of(folder, procRoot)) throw VeskError::writesRefused(folder.string(), refusal->driver);
}

} // namespace vesk
