#include "core/store/LocalStore.h"

#include "core/store/AppConfig.h"
#include "core/base/AtomicFile.h"
#include "core/store/SupportFolder.h"
#include "core/platform/FileSystem.h"

namespace vesk {
namespace {

Json encodeMap(const std::map<std::string, Bytes>& map) {
    Json out = Json::object();
    for (const auto& [key, bytes] : map) out[key] = base64::encode(bytes);
    return out;
}

std::map<std::string, Bytes> decodeMap(const Json& object, const char* key) {
    std::map<std::string, Bytes> out;
    const Json* value = json::optionalKey(object, key);
    if (!value) return out;
    json::requireObject(*value, key);
    for (const auto& [name, text] : value->items()) {
        auto bytes = base64::decode(json::asString(text, key));
        if (!bytes) throw JsonDecodeError(std::string(key) + ": not Base64");
        out.emplace(name, std::move(*bytes));
    }
    return out;
}

// The bookmarks an older config.json carried. Every rule here skips rather than fails: whatever
// can be taken over is.
LocalStore takeOverLegacy(const std::filesystem::path& configURL) {
    LocalStore store;
    Json root;
    try {
        auto bytes = files::readWhole(configURL, files::kStoreReadLimit);
        if (!bytes) return store;
        root = json::parse(*bytes);
    } catch (const std::exception&) {
        return store;
    }
    if (!root.is_object()) return store;

    // Library bookmarks only when every element of "destinations" is an object.
    if (auto it = root.find("destinations"); it != root.end() && it->is_array()) {
        bool allObjects = true;
        for (const auto& e : *it) allObjects = allObjects && e.is_object();
        if (allObjects) {
            for (const auto& e : *it) {
                auto id = e.find("id");
                auto mark = e.find("bookmark");
                if (id == e.end() || !id->is_string() || mark == e.end() || !mark->is_string()) continue;
                auto bytes = base64::decode(mark->get_ref<const std::string&>());
                if (!bytes) continue;
                // A UUID id is kept in the upper-case form the lookups use; any other text as written.
                std::string key = id->get<std::string>();
                if (auto uuid = Uuid::parse(key)) key = uuid->toString();
                store.libraryBookmarks[key] = std::move(*bytes); // a later duplicate wins
            }
        }
    }

    // Card bookmarks only when every value of "cardBookmarks" is a text.
    if (auto it = root.find("cardBookmarks"); it != root.end() && it->is_object()) {
        bool allTexts = true;
        for (const auto& [key, value] : it->items()) allTexts = allTexts && value.is_string();
        if (allTexts) {
            for (const auto& [key, value] : it->items())
                if (auto bytes = base64::decode(value.get_ref<const std::string&>()))
                    store.cardBookmarks[key] = std::move(*bytes);
        }
    }
    return store;
}

} // namespace

std::optional<Bytes> LocalStore::libraryBookmark(const Uuid& library) const {
    auto it = libraryBookmarks.find(library.toString());
    if (it == libraryBookmarks.end()) return std::nullopt;
    return it->second;
}

void LocalStore::setLibraryBookmark(const std::optional<Bytes>& bookmark, const Uuid& library) {
    if (bookmark) libraryBookmarks[library.toString()] = *bookmark;
    else libraryBookmarks.erase(library.toString());
}

std::filesystem::path LocalStore::defaultURL() { return AppConfig::defaultURL().parent_path() / "bookmarks.json"; }

Json LocalStore::toJson() const {
    Json out = Json::object();
    out["cardBookmarks"] = encodeMap(cardBookmarks);
    out["libraryBookmarks"] = encodeMap(libraryBookmarks);
    return out;
}

LocalStore LocalStore::fromJson(const Json& object) {
    json::requireObject(object, "bookmarks");
    LocalStore store;
    store.cardBookmarks = decodeMap(object, "cardBookmarks");
    store.libraryBookmarks = decodeMap(object, "libraryBookmarks");
    return store;
}

LocalStore LocalStore::load(const std::filesystem::path& file, const Clock& clock) {
    auto store = files::readDecodedOrKeepAside(file, clock.now(), [](const std::string& bytes) {
        return fromJson(json::parse(bytes));
    });
    return store ? std::move(*store) : LocalStore{};
}

void LocalStore::save(const std::filesystem::path& file) const {
    support::ensureFolder(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."));
    files::writeAtomically(file, json::dumpPretty(toJson()), /*createFolder=*/false);
}

LocalStore LocalStore::migrateFromLegacyConfigIfNeeded(const std::filesystem::path& configURL,
                                                       const std::filesystem::path& localURL,
                                                       const Clock& clock) {
    if (fs::stat(localURL, /*followLinks=*/true)) {
        LocalStore store = load(localURL, clock);
        // A file that could not be read was renamed aside: an empty store takes its place, so the
        // one-time takeover from an older configuration never runs after the user had a store.
        if (!fs::stat(localURL, /*followLinks=*/true)) {
            try {
                store.save(localURL);
            } catch (const std::exception&) {
            }
        }
        return store;
    }
    LocalStore store = takeOverLegacy(configURL);
    try {
        store.save(localURL);
    } catch (const std::exception&) {
        // The next start-up takes over again from whatever the configuration then holds.
    }
    return store;
}

} // namespace vesk
