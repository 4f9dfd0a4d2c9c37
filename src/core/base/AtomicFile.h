#pragma once
// Whole-file writes that never leave a half-written file under the real name, and the
// "keep an unreadable file aside" rule of every JSON store.

#include "core/base/Date.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <sys/types.h>

namespace vesk::files {

// The most any store in the support folder reads (configuration, bookmarks, usage statistics,
// feedback queue, diagnostics log): each is far smaller; a larger file is not ours to parse (a
// 200 MB file would take seconds and gigabytes) and is kept aside like an undecodable one.
inline constexpr std::int64_t kStoreReadLimit = 16 << 20;

// What a store does with a symbolic link under its name.
enum class Links {
    follow, // the support folder's stores: a link (a dotfiles set-up) is read and written through
    refuse, // a library's own files: a link there counts as unreadable and is never followed
};

// Writes bytes to a temporary file in the same folder, fsyncs it, renames it over file and
// fsyncs the folder. Creates the folder (and its parents) first unless createFolder is false.
// Where file is a symbolic link and links are followed, the file it leads to is written, beside
// itself, and the link stays; with Links::refuse the link itself is replaced.
// The temporary file is created with mode (less the umask), so a private file (0600) is never
// readable by others, not even for the moment between the write and the rename.
// Throws std::system_error; on failure the old file is untouched and no temporary file remains.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes, bool createFolder = true,
                     Links links = Links::follow, mode_t mode = 0644);

// writeAtomically for the stores whose write failures are not reported to anyone: a missing folder
// is created private (0700, like the support folder), and any failure gives false instead of an
// exception. The old file is untouched on failure.
bool tryWriteAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0644) noexcept;

// Reads a whole file. None when it does not exist; throws std::system_error for other read
// failures (with Links::refuse, a symbolic link is one: ELOOP), and std::length_error when the file
// is larger than maxBytes (then nothing is read).
std::optional<std::string> readWhole(const std::filesystem::path& file, std::int64_t maxBytes = INT64_MAX,
                                     Links links = Links::follow);

// Keeps an existing file that could not be read or decoded as "<name>.unreadable-<unix seconds>"
// (then "-2", "-3" … when that name is taken) by renaming it in its own folder, so that no later
// save destroys it; it is never read or copied, however large. With Links::follow the end of a
// link chain is renamed beside itself; with Links::refuse a link is renamed as a link. When no
// rename is possible the file stays where it is, a line on standard error says so, and none is
// returned. Returns the kept path, or none when nothing was kept. Never throws.
std::optional<std::filesystem::path> keepUnreadableAside(const std::filesystem::path& file, Date now,
                                                         Links links = Links::follow);

// Reads a whole file and decodes it. None when the file does not exist. When it exists but cannot be
// read, is larger than maxBytes or cannot be decoded (decode throws), it is kept aside as above and
// none is returned, so the caller's defaults never cost the user the file.
template <class Decode>
auto readDecodedOrKeepAside(const std::filesystem::path& file, Date now, Decode&& decode,
                            std::int64_t maxBytes = kStoreReadLimit)
    -> std::optional<std::invoke_result_t<Decode, const std::string&>> {
    try {
        auto bytes = readWhole(file, maxBytes);
        if (!bytes) return std::nullopt;
        return decode(*bytes);
    } catch (const std::exception&) {
        keepUnreadableAside(file, now);
        return std::nullopt;
    }
}

} // namespace vesk::files
