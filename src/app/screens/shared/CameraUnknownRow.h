#pragma once
// One group of unrecognised files: its sample's thumbnail (click to reveal it), the pattern, count
// and path, the camera model found in the sample, and the controls to assign a camera.
#include "app/model/AppState.h"

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace vesk {

class TokenLabel;

class CameraUnknownRow final : public QWidget {
public:
    CameraUnknownRow(AppState& state, CameraNaming::UnknownCameraGroup group, QWidget* parent = nullptr);
    ~CameraUnknownRow() override;
    const std::string& pattern() const { return group_.pattern.prefix; }
    void setGroup(CameraNaming::UnknownCameraGroup group);
    // Whether "Add" may assign a typed name: what the model's cleaning leaves is not "", "." or "..".
    static bool acceptsName(const QString& typed);
    // Test seam and loader results: the sample's camera model.
    void setDetectedModel(const std::optional<QString>& model);
    bool hasThumbnail() const { return !thumbnail_.isNull(); }
    // Item titles of the "Assign Camera" menu as they are now.
    QStringList menuTitles() const;
    void startNaming();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void assign(const QString& name);
    void stopNaming();
    void rebuildMenu();
    void loadExtras();

    AppState& state_;
    CameraNaming::UnknownCameraGroup group_;
    QImage thumbnail_;
    std::optional<QString> detectedModel_;
    QPushButton* thumbButton_;
    TokenLabel* count_;
    TokenLabel* path_;
    TokenLabel* detected_;
    QToolButton* menuButton_;
    QWidget* naming_;
    QLineEdit* nameField_;
    QPushButton* add_;
    QFutureWatcher<QImage>* thumbWatcher_ = nullptr;
    QFutureWatcher<std::optional<std::string>>* modelWatcher_ = nullptr;
};

} // namespace vesk
