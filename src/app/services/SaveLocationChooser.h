#pragma once
// The modal save panel, and the atomic write of what is saved there.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

class SaveLocationChooser {
public:
    virtual ~SaveLocationChooser() = default;
    // The chosen file path; none when the panel was cancelled.
    virtual std::optional<QString> chooseSaveLocation(const QString& suggestedName, const QString& message) = 0;
    // Writes bytes to path atomically, replacing an existing file. None on success, else the
    // failure's description.
    virtual std::optional<QString> write(const QString& path, const QByteArray& bytes) = 0;
};

} // namespace vesk
