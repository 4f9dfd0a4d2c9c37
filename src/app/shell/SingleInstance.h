#pragma once
// One running copy of the application per import database. The first launch holds a lock file
// beside the database (the support folder), so every copy that would share that database shares
// the lock, whatever its runtime folder. It listens on a local socket in its private per-user
// folder and writes that socket's path into the lock file; a later launch finds the lock held,
// reads the path there, asks the running copy to show its window and ends. The lock is an flock,
// which the kernel drops when its holder ends, so a copy that died never keeps the next launch out.

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

namespace vesk {

class SingleInstance : public QObject {
public:
    // The lock lives in lockFolder ("instance.lock"); the socket in socketFolder, by default the
    // private per-user folder ($XDG_RUNTIME_DIR/Vesk, else the cache folder's).
    explicit SingleInstance(std::filesystem::path lockFolder,
                            std::optional<std::filesystem::path> socketFolder = std::nullopt, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The support folder, which holds the import database: the legacy folder moved first (a
    // lock made there first would keep it from moving), then created 0700 when missing. None
    // when it cannot be had.
    static std::optional<std::filesystem::path> defaultFolder();

    enum class Role {
        first,     // this copy holds the lock and listens for later launches
        unguarded, // the lock could not be made (no usable folder): this copy runs on its own
        second,    // another copy holds the lock
    };
    // Takes the lock. Call once.
    Role acquire();

    // From the first copy: called on the GUI thread each time a later launch asks to be shown.
    void setOnShowRequested(std::function<void()> onShow) { onShow_ = std::move(onShow); }

    // From a second copy: asks the running copy to show its window. False when it could not be
    // reached within the timeout.
    bool askRunningCopyToShow(std::chrono::milliseconds timeout = std::chrono::seconds(3));

private:
    std::filesystem::path lockFile() const { return lockFolder_ / "instance.lock"; }

    std::filesystem::path lockFolder_;
    std::optional<std::filesystem::path> socketFolder_;
    int lockFd_ = -1; // holds the lock while open
    QLocalServer* server_ = nullptr;
    std::function<void()> onShow_;
};

} // namespace vesk
