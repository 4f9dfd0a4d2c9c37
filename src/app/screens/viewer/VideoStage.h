#pragma once
// The viewer's clip area: the player's newest frame, whole and letterboxed, under the floating
// controls. The controls show while the clip is paused and for 2 seconds after the mouse moves.
#include "app/media/VideoPlayer.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>

namespace vesk {

class VideoControls;

class VideoStage final : public QWidget {
public:
    static constexpr std::chrono::milliseconds kControlsLinger{2000};

    // Runs fn once after delay unless context is gone by then (the model's timers).
    using SingleShot = std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn)>;

    VideoStage(SingleShot singleShot, QWidget* parent = nullptr);

    // The player shown (not owned); none shows nothing.
    void setPlayer(VideoPlayer* player);
    VideoPlayer* player() const { return player_; }
    VideoControls* controls() const { return controls_; }
    // Where the frame is drawn: the frame's aspect fitted into the stage; empty without a frame.
    QRect frameRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void placeControls();
    void updateControlsVisibility();

    SingleShot singleShot_;
    QPointer<VideoPlayer> player_;
    VideoControls* controls_ = nullptr;
    QList<QMetaObject::Connection> connections_;
    std::uint64_t moveGeneration_ = 0;
    bool recentlyMoved_ = false;
};

} // namespace vesk
