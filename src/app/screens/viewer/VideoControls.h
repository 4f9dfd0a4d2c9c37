#pragma once
// The floating controls over a clip: play/pause, a seek slider, elapsed and total time, and mute.
// No control takes the keyboard focus, so the viewer's keys keep working.
#include <QWidget>

class QAbstractButton;
class QLabel;
class QSlider;

namespace vesk {

class VideoPlayer;

class VideoControls final : public QWidget {
public:
    explicit VideoControls(QWidget* parent = nullptr);

    // The player controlled; none clears the controls. The player is not owned.
    void setPlayer(VideoPlayer* player);

    QAbstractButton* playButton() const { return play_; }
    QAbstractButton* muteButton() const { return mute_; }
    QSlider* slider() const { return slider_; }
    QString timeText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    VideoPlayer* player_ = nullptr;
    QAbstractButton* play_ = nullptr;
    QAbstractButton* mute_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* time_ = nullptr;
    QList<QMetaObject::Connection> connections_;
};

} // namespace vesk
