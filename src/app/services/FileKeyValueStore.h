#pragma once
// The key-value store as a JSON file, "preferences-sync.json" in the support folder, that other
// sessions of the user may replace (a synced home, a second instance):
//   {"strings": {key: text}, "data": {key: Base64}}
// Written atomically (a temporary file renamed over it). A file that cannot be decoded is kept
// aside and the store starts empty. The file and its folder are watched; a replacement by someone
// else emits changedExternally() once its content is read, while our own writes never do.

#include "app/services/KeyValueStore.h"

#include "core/base/Date.h"

#include <QFileSystemWatcher>

#include <filesystem>
#include <map>
#include <string>

namespace vesk {

class FileKeyValueStore final : public KeyValueStore {
    Q_OBJECT
public:
    static constexpr const char* kFileName = "preferences-sync.json";

    explicit FileKeyValueStore(std::filesystem::path file, const Clock& clock = SystemClock::shared(),
                               QObject* parent = nullptr);

    std::optional<QString> string(const QString& key) const override;
    std::optional<QByteArray> data(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setData(const QString& key, const QByteArray& value) override;
    bool synchronize() override;

    const std::filesystem::path& file() const { return file_; }

private:
    // Reads the file; true when its content differs from what this object last read or wrote.
    bool reload();
    void rearm();
    void onWatcher();
    std::string encoded() const;

    std::filesystem::path file_;
    const Clock& clock_;
    QFileSystemWatcher watcher_;
    std::map<std::string, std::string> strings_;
    std::map<std::string, std::string> data_; // raw bytes
    std::optional<std::string> lastSeen_;      // the file's bytes as last read or written; none: no file
    bool dirty_ = false;
};

} // namespace vesk
