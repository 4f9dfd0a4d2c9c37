#pragma once
// The save panel as a non-native QFileDialog; files are written through QSaveFile, so a failed
// write never leaves a half file under the chosen name.

#include "app/services/SaveLocationChooser.h"

class QWidget;

namespace vesk {

class DialogSaveLocationChooser final : public SaveLocationChooser {
public:
    explicit DialogSaveLocationChooser(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<QString> chooseSaveLocation(const QString& suggestedName, const QString& message) override;
    std::optional<QString> write(const QString& path, const QByteArray& bytes) override;

private:
    QWidget* parent_;
};

} // namespace vesk
