#pragma once
// The bookmarks through which libraries and camera cards are reached again after a restart, kept
// on this machine only in "bookmarks.json" in the support folder. Bookmark bytes are opaque here:
// the store never makes, resolves or inspects them.

#include "core/base/Base64.h"
#include "core/base/Date.h"
#include "core/base/Json.h"
#include "core/base/Uuid.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vesk {

struct LocalStore {
    // Library id as upper-case UUID text -> bookmark of the library root.
    std::map<std::string, Bytes> libraryBookmarks;
    // Card key (built by the application model, compared case-sensitively) -> bookmark of the card.
    std::map<std::string, Bytes> cardBookmarks;

    friend bool operator==(const LocalStore&, const LocalStore&) = default;

    std::optional<Bytes> libraryBookmark(const Uuid& library) const;
    // Stores bytes under the library's id; none removes the entry.
    void setLibraryBookmark(const std::optional<Bytes>& bookmark, const Uuid& library);

    // "bookmarks.json" beside the configuration file.
    static std::filesystem::path defaultURL();

    // Never fails: a missing file gives an empty store; a file that cannot be read or decoded is
    // kept aside (so the next save does not destroy it) and gives an empty store.
    static LocalStore load(const std::filesystem::path& file, const Clock& clock = SystemClock::shared());
    // Writes atomically, both keys always, pretty-printed with sorted keys. Throws std::system_error.
    void save(const std::filesystem::path& file) const;

    // Opens the store at start-up. When localURL exists, it is loaded as load() does and nothing
    // is written. Otherwise the bookmarks an older configuration file carried are taken over and
    // saved to localURL (also when there were none; a failed save is dropped). The configuration
    // file is only read. Never fails.
    static LocalStore migrateFromLegacyConfigIfNeeded(const std::filesystem::path& configURL,
                                                      const std::filesystem::path& localURL,
                                                      const Clock& clock = SystemClock::shared());

    Json toJson() const;
    // Either key may be missing or null; a value that is not an object of Base64 texts throws
    // JsonDecodeError.
    static LocalStore fromJson(const Json& object);
};

} // namespace vesk
