/*
 * Classifies the volume that holds a folder by parsing mountinfo itself. factsOf resolves the
 * folder, reads each line's mount point, type and source through parseLine, and keeps the deepest
 * mount that contains the path. A network type makes the volume neither internal nor local. Any
 * other volume is local, and it is internal unless it is mounted under a media folder or sysfs
 * shows a USB, memory-card or removable device.
 */
#include "core/platform/VolumeFacts.h"

#include "core/AtomicFile.h"

#include <array>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vesk::volumes {
namespace {

struct Mount {
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// mountinfo escapes blanks, tabs, line feeds and backslashes as \ooo.
std::string unescape(std::string_view field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash takes the next three octal digits as one byte, e.g. "\011" gives 9, a tab.
        // Otherwise the backslash is copied.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::optional<Mount> parseLine(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto end = std::min(line.find(' ', pos), line.size());
        if (end > pos) fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    // The search for "-" starts after the six fixed fields. When none is found, dash equals the
    // field count and the line is rejected.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 2 >= fields.size()) return std::nullopt;
    return Mount{unescape(fields[4]), std::string(fields[dash + 1]), unescape(fields[dash + 2])};
}

bool within(const std::string& path, const std::string& folder) {
    // A prefix counts only when it ends at a component boundary: "/mnt2/x" is not within "/mnt",
    // because the next character is '2'.
    if (folder == "/") return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool isNetworkFileSystem(std::string_view type) {
    static constexpr std::array<std::string_view, 17> kNetwork{
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs", "lustre", "davfs",
        "fuse.sshfs", "sshfs", "fuse.rclone", "fuse.glusterfs", "fuse.s3fs"};
    for (auto n : kNetwork)
        if (type == n) return true;
    return false;
}

// Any read failure or exception gives an empty string, which never equals "1" in the removable
// checks.
std::string firstLine(const std::filesystem::path& file) {
    try {
        const auto text = files::readWhole(file, 4096);
        if (!text) return {};
        return text->substr(0, text->find('\n'));
    } catch (...) {
        return {};
    }
}

// A block device on a removable medium, a USB bus or a memory-card reader.
bool isExternalDevice(const std::string& source, const std::filesystem::path& sys) {
    if (source.rfind("/dev/", 0) != 0) return false;
    const std::string name = std::filesystem::path(source).filename().string();
    const auto entry = sys / "class/block" / name;
    std::error_code ec;
    const std::string link = std::filesystem::read_symlink(entry, ec).generic_string();
    // The sysfs entry links to the device's place in the bus tree. A "/usb" or "/mmc" segment in
    // that link marks the device external.
    if (!ec && (link.find("/usb") != std::string::npos || link.find("/mmc") != std::string::npos)) return true;
    if (firstLine(entry / "removable") == "1") return true;
    // A partition: its disk is the folder that holds it.
    if (!ec && std::filesystem::exists(entry / "partition", ec)) {
        const auto disk = std::filesystem::path(link).parent_path().filename();
        if (!disk.empty() && firstLine(sys / "class/block" / disk / "removable") == "1") return true;
    }
    return false;
}

} // namespace

std::optional<VolumeFacts> factsOf(const std::filesystem::path& folder, const SystemRoots& roots) {
    std::error_code ec;
    const std::string path = std::filesystem::canonical(folder, ec).string();
    if (ec) return std::nullopt;
    std::optional<std::string> table;
    try {
        // An exception leaves table empty, so the result is none.
        table = files::readWhole(roots.proc / "self/mountinfo", std::int64_t{16} << 20);
    } catch (...) {
    }
    if (!table) return std::nullopt;

    std::optional<Mount> best;
    std::size_t pos = 0;
    while (pos < table->size()) {
        const auto end = std::min(table->find('\n', pos), table->size());
        if (auto m = parseLine(std::string_view(*table).substr(pos, end - pos));
            m && within(path, m->mountPoint) && (!best || m->mountPoint.size() >= best->mountPoint.size()))
            best = std::move(m);
        pos = end + 1;
    }
    if (!best) return std::nullopt;

    if (isNetworkFileSystem(best->fsType)) return VolumeFacts{false, false};
    // These checks go by component, so "/run/media/u/CARD" counts as media but "/mntx" does not.
    const bool mountedAsMedia = within(best->mountPoint, "/media") || within(best->mountPoint, "/run/media") ||
                                within(best->mountPoint, "/mnt");
    return VolumeFacts{!(mountedAsMedia || isExternalDevice(best->source, roots.sys)), true};
}

} // namespace vesk::volumes
