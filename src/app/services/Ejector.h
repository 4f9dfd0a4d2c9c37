#pragma once
// Unmounts a removable drive and ejects or powers it off, asynchronously.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class Ejector {
public:
    // Called once on the GUI thread: none on success, else the system's description of the failure.
    using Done = std::function<void(std::optional<QString> failure)>;

    virtual ~Ejector() = default;
    // Ejects the drive mounted at mountPoint. done is dropped when context is gone first.
    virtual void eject(const QString& mountPoint, QObject* context, Done done) = 0;
};

} // namespace vesk
