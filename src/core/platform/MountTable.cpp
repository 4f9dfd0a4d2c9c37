/*
 * Parses the kernel's mountinfo text into MountEntry records and finds the entry that holds a
 * folder. read passes the file to parse, which splits each line into fields, finds the "-"
 * separator and decodes escapes. holderOf then scans that table with isWithin, which compares
 * paths by component.
 */
#include "core/platform/MountTable.h"

#include "core/base/AtomicFile.h"

#include <algorithm>

namespace vesk::mounts {
namespace {

int octalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// The mount table writes blank, tab, newline and backslash as "\ooo".
std::string decodeOctalEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by three octal digits, the first 0–3, is decoded, so the byte
        // stays within 0–255: "\040" gives 4*8 = 32, a blank. Anything else is copied as is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const int a = octalDigit(text[i + 1]), b = octalDigit(text[i + 2]), c = octalDigit(text[i + 3]);
            if (a >= 0 && b >= 0 && c >= 0 && a <= 3) {
                out.push_back(static_cast<char>(a * 64 + b * 8 + c));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    // Runs of blanks yield no empty fields.
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos == line.size()) break;
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

} // namespace

std::vector<MountEntry> parse(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const auto fields = splitFields(text.substr(pos, end - pos));
        pos = end + 1;
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The dash must follow the six fixed fields (id to options), and fstype and source must
        // come after it. Super options may be missing, and fields 1 and 5 are dropped.
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3)
            continue;
        MountEntry m;
        m.mountID = std::string(fields[0]);
        m.device = std::string(fields[2]);
        m.root = decodeOctalEscapes(fields[3]);
        m.mountPoint = decodeOctalEscapes(fields[4]);
        m.fsType = std::string(dash[1]);
        m.source = decodeOctalEscapes(dash[2]);
        if (fields.end() - dash > 3) m.superOptions = decodeOctalEscapes(dash[3]);
        entries.push_back(std::move(m));
    }
    return entries;
}

std::optional<std::vector<MountEntry>> read(const std::filesystem::path& procRoot) {
    try {
        // An absent result from readWhole parses as an empty table. Only an exception makes the
        // result none.
        return parse(files::readWhole(procRoot / "self/mountinfo").value_or(""));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isWithin(const std::filesystem::path& folder, const std::filesystem::path& mountPoint) {
    auto f = folder.begin();
    // Each component of the mount point must match the folder's in order, so "/media/ab" is not
    // within "/media/a", as a plain string prefix would make it.
    for (const auto& part : mountPoint) {
        if (part.empty()) continue; // a trailing separator
        if (f == folder.end() || *f != part) return false;
        ++f;
    }
    return true;
}

const MountEntry* holderOf(const std::vector<MountEntry>& table, const std::filesystem::path& folder) {
    const MountEntry* holder = nullptr;
    for (const auto& m : table)
        if (isWithin(folder, m.mountPoint) &&
            (!holder || m.mountPoint.native().size() >= holder->mountPoint.native().size()))
            holder = &m;
    return holder;
}

} // namespace vesk::mounts
