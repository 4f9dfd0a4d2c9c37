#pragma once
// One running copy of the application per user. The first launch holds a lock file in the
// private per-user folder and listens on a local socket beside it; a later launch finds the lock
// held, asks the running copy to show its window and ends. The lock is an flock, which the kernel
// drops when its holder ends, so a copy that died never keeps the next launch out.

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
    // The lock and the socket live in folder ("instance.lock", "instance.socket").
    explicit SingleInstance(std::filesystem::path folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The private per-user folder ($XDG_RUNTIME_DIR/Vesk, else the cache folder); none when
    // neither can be had.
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
    std::filesystem::path folder_;
    int lockFd_ = -1; // holds the lock while open
    QLocalServer* server_ = nullptr;
    std::function<void()> onShow_;
};

} // namespace vesk
