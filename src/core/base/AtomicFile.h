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

namespace vesk::files {

// Writes bytes to a temporary file in the same folder, fsyncs it, renames it over file and
// fsyncs the folder. Creates the folder (and its parents) first unless createFolder is false.
// Throws std::system_error; on failure the old file is untouched and no temporary file remains.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes, bool createFolder = true);

// writeAtomically for the stores whose write failures are not reported to anyone: a missing folder
// is created private (0700, like the support folder), and any failure gives false instead of an
// exception. The old file is untouched on failure.
bool tryWriteAtomically(const std::filesystem::path& file, std::string_view bytes) noexcept;

// Reads a whole file. None when it does not exist; throws std::system_error for other read
// failures, and std::length_error when the file is larger than maxBytes.
std::optional<std::string> readWhole(const std::filesystem::path& file,
                                     std::int64_t maxBytes = INT64_MAX);

// Copies an existing file that could not be decoded to "<name>.unreadable-<unix seconds>" beside it,
// so that no later save destroys it. Returns the copy's path, or none when nothing was kept.
// Never throws.
std::optional<std::filesystem::path> keepUnreadableAside(const std::filesystem::path& file, Date now);

// Reads a whole file and decodes it. None when the file does not exist. When it exists but cannot be
// read or decoded (decode throws), it is kept aside as above and none is returned, so the caller's
// defaults never cost the user the file.
template <class Decode>
auto readDecodedOrKeepAside(const std::filesystem::path& file, Date now, Decode&& decode,
                            std::int64_t maxBytes = INT64_MAX)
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
