#pragma once
// The user-named cameras: one row per profile (symbol, name, detail, trash) or the empty text.
// Removal goes through the model; the list follows the model's config at once.
#include <QWidget>

class QVBoxLayout;

namespace vesk {

class AppState;

class CameraSettings : public QWidget {
public:
    explicit CameraSettings(AppState& state, QWidget* parent = nullptr);

private:
    void rebuildRows();

    AppState& state_;
    QVBoxLayout* rows_;
    QWidget* rowsHost_ = nullptr;
};

} // namespace vesk
