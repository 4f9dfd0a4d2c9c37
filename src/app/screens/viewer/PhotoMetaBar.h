#pragma once
// The one-line bar under a photo: file name, capture time, camera and file size, in the viewer's
// muted mono type, centred. Moving to another file clears the three values at once; the camera
// (from the name) shows immediately, size and time when the model has read them. A value read for
// a file the bar no longer shows is dropped.
#include "app/model/JobRunner.h"
#include "app/model/ViewerMedia.h"

#include <QWidget>

#include <optional>

namespace vesk {

class AppState;

class PhotoMetaBar final : public QWidget {
public:
    PhotoMetaBar(AppState& state, QWidget* parent = nullptr);
    ~PhotoMetaBar() override;

    void setMedia(const ViewerMedia& media);
    const std::optional<ViewerMedia>& media() const { return media_; }

    const std::optional<QString>& time() const { return time_; }
    const std::optional<QString>& camera() const { return camera_; }
    const std::optional<QString>& size() const { return size_; }
    // The parts shown, in order (the file name first).
    QStringList parts() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void cancelReads();

    AppState& state_;
    std::optional<ViewerMedia> media_;
    std::optional<QString> time_;
    std::optional<QString> camera_;
    std::optional<QString> size_;
    JobHandle timeJob_;
    JobHandle sizeJob_;
};

} // namespace vesk
