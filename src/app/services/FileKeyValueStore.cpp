#include "app/services/FileKeyValueStore.h"

#include "core/base/AtomicFile.h"
#include "core/base/Base64.h"
#include "core/base/Json.h"

#include <system_error>

namespace vesk {
namespace {

struct Contents {
    std::map<std::string, std::string> strings;
    std::map<std::string, std::string> data;
};

// Throws on anything that is not our layout, so the file is kept aside.
Contents decode(const std::string& text)
{
    const Json root = json::parse(text);
    json::requireObject(root, "preferences");
    Contents c;
    if (const Json* strings = json::optionalKey(root, "strings")) {
        json::requireObject(*strings, "strings");
        for (auto it = strings->begin(); it != strings->end(); ++it) c.strings[it.key()] = json::asString(it.value(), "string");
    }
    if (const Json* data = json::optionalKey(root, "data")) {
        json::requireObject(*data, "data");
        for (auto it = data->begin(); it != data->end(); ++it) {
            const auto bytes = base64::decode(json::asString(it.value(), "data"));
            if (!bytes) throw JsonDecodeError("data value is not Base64");
            c.data[it.key()] = std::string(bytes->begin(), bytes->end());
        }
    }
    return c;
}

} // namespace

FileKeyValueStore::FileKeyValueStore(std::filesystem::path file, const Clock& clock, QObject* parent)
    : KeyValueStore(parent), file_(std::move(file)), clock_(clock)
{
    reload();
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileKeyValueStore::onWatcher);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileKeyValueStore::onWatcher);
    rearm();
}

std::optional<QString> FileKeyValueStore::string(const QString& key) const
{
    const auto it = strings_.find(key.toStdString());
    if (it == strings_.end()) return std::nullopt;
    return QString::fromStdString(it->second);
}

std::optional<QByteArray> FileKeyValueStore::data(const QString& key) const
{
    const auto it = data_.find(key.toStdString());
    if (it == data_.end()) return std::nullopt;
    return QByteArray(it->second.data(), qsizetype(it->second.size()));
}

void FileKeyValueStore::setString(const QString& key, const QString& value)
{
    data_.erase(key.toStdString());
    strings_[key.toStdString()] = value.toStdString();
    dirty_ = true;
}

void FileKeyValueStore::setData(const QString& key, const QByteArray& value)
{
    strings_.erase(key.toStdString());
    data_[key.toStdString()] = value.toStdString();
    dirty_ = true;
}

std::string FileKeyValueStore::encoded() const
{
    Json strings = Json::object(), data = Json::object();
    for (const auto& [k, v] : strings_) strings[k] = json::sanitizeUtf8(v);
    for (const auto& [k, v] : data_) data[k] = base64::encode(Bytes(v.begin(), v.end()));
    return json::dumpPretty(Json{{"strings", strings}, {"data", data}});
}

bool FileKeyValueStore::synchronize()
{
    if (!dirty_) {
        // Takes in what others wrote; the caller reads the values next, so no signal.
        reload();
        rearm();
        return true;
    }
    const std::string bytes = encoded();
    // Remembered before the write, so the watcher's wake for our own rename finds nothing new.
    const auto previous = lastSeen_;
    lastSeen_ = bytes;
    if (!files::tryWriteAtomically(file_, bytes)) {
        lastSeen_ = previous;
        return false;
    }
    dirty_ = false;
    rearm();
    return true;
}

bool FileKeyValueStore::reload()
{
    std::optional<std::string> bytes;
    try {
        bytes = files::readWhole(file_, 16 * 1024 * 1024);
    } catch (const std::exception&) {
        return false; // unreadable now (a folder in its place, too large): nothing to take in
    }
    if (bytes == lastSeen_) return false;
    lastSeen_ = bytes;
    if (!bytes) return false; // removed: the values we have stay
    try {
        Contents c = decode(*bytes);
        strings_ = std::move(c.strings);
        data_ = std::move(c.data);
        dirty_ = false;
        return true;
    } catch (const std::exception&) {
        files::keepUnreadableAside(file_, clock_.now());
        return false;
    }
}

void FileKeyValueStore::rearm()
{
    // A rename over the file leaves the watch on the old file (or drops it), so the file's watch is
    // made afresh every time; the folder's watch sees the new file appear meanwhile.
    const QString folder = QString::fromStdString(file_.parent_path().string());
    const QString file = QString::fromStdString(file_.string());
    std::error_code ec;
    if (!watcher_.directories().contains(folder) && std::filesystem::is_directory(file_.parent_path(), ec))
        watcher_.addPath(folder);
    if (watcher_.files().contains(file)) watcher_.removePath(file);
    if (std::filesystem::exists(file_, ec)) watcher_.addPath(file);
}

void FileKeyValueStore::onWatcher()
{
    if (reload()) Q_EMIT changedExternally();
    rearm();
}

} // namespace vesk
