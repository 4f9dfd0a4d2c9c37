#pragma once
// The sheet that names the cameras behind unrecognised files: one row per file-name pattern, or
// "All cameras recognized." once none is left. Window-modal, opened with open(), fixed 620×460.
#include <QDialog>

#include <map>
#include <string>

class QVBoxLayout;

namespace vesk {

class AppState;
class CameraUnknownRow;

class CameraResolveSheet final : public QDialog {
public:
    explicit CameraResolveSheet(AppState& state, QWidget* parent = nullptr);
    void refresh();
    // The row of a pattern; null when it has none.
    CameraUnknownRow* row(const std::string& pattern) const;

private:
    AppState& state_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QWidget* allDone_;
    QWidget* scroll_;
    std::map<std::string, CameraUnknownRow*> rows_;
};

} // namespace vesk
