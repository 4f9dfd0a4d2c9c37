/*
 * Paints the player's current frame fitted and centred, with a VideoControls child placed 20 px
 * above the bottom edge. setPlayer reconnects the frame and playing signals and hands the player
 * to the controls. Each mouse move sets recentlyMoved_ and schedules a reset after kControlsLinger
 * through the injected singleShot; a generation counter lets only the newest timer clear the flag.
 */
#include "app/screens/viewer/VideoStage.h"

#include "app/media/VideoPlayer.h"
#include "app/screens/viewer/VideoControls.h"

#include <QPainter>

#include <algorithm>

namespace vesk {

VideoStage::VideoStage(SingleShot singleShot, QWidget* parent) : QWidget(parent), singleShot_(std::move(singleShot))
{
    setObjectName(QStringLiteral("VideoStage"));
    // Moves without a pressed button must arrive too, since they are what reveal the controls.
    setMouseTracking(true);
    controls_ = new VideoControls(this);
    placeControls();
}

void VideoStage::setPlayer(VideoPlayer* player)
{
    // Drops the connections to the previous player first.
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    player_ = player;
    controls_->setPlayer(player);
    if (player) {
        // Repaints coalesce: however many frames arrive, one paint shows the newest.
        connections_ << connect(player, &VideoPlayer::frameChanged, this, [this] { update(); });
        connections_ << connect(player, &VideoPlayer::playingChanged, this, [this](bool) { updateControlsVisibility(); });
    }
    updateControlsVisibility();
    update();
}

QRect VideoStage::frameRect() const
{
    if (!player_) return {};
    const QImage frame = player_->currentFrame();
    if (frame.isNull()) return {};
    // Example: a 1920×1080 frame on a 1000×800 stage fits as 1000×562 at y 119.
    const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void VideoStage::paintEvent(QPaintEvent*)
{
    if (!player_) return;
    const QImage frame = player_->currentFrame();
    if (frame.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(frameRect(), frame);
}

void VideoStage::resizeEvent(QResizeEvent*) { placeControls(); }

void VideoStage::mouseMoveEvent(QMouseEvent* event)
{
    recentlyMoved_ = true;
    const std::uint64_t generation = ++moveGeneration_;
    singleShot_(kControlsLinger, this, [this, generation] {
        // An older timer: a later move has restarted the linger.
        if (generation != moveGeneration_) return;
        recentlyMoved_ = false;
        updateControlsVisibility();
    });
    updateControlsVisibility();
    QWidget::mouseMoveEvent(event);
}

void VideoStage::placeControls()
{
    const QSize hint = controls_->sizeHint();
    // The controls take their hinted width, shrunk to leave 20 px on each side but never under
    // 200; on a 400 px stage that gives 360.
    const int w = std::max(200, std::min(hint.width(), width() - 40));
    controls_->setGeometry((width() - w) / 2, height() - hint.height() - 20, w, hint.height());
}

void VideoStage::updateControlsVisibility()
{
    const bool playing = player_ && player_->isPlaying();
    // Hidden without a player; otherwise shown while paused, or while playing within the linger
    // after a move.
    controls_->setVisible(player_ && (!playing || recentlyMoved_));
}

} // namespace vesk
