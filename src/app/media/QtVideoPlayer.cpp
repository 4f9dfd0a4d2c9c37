/*
 * Plays video files through a QMediaPlayer that renders into its own QVideoSink, and re-emits the
 * player's state, position, duration and error signals as VideoPlayer signals. Each frame from the
 * sink replaces the stored frame and clears the cached image. currentFrame converts lazily, so a
 * frame that is never painted is never converted to an image.
 */
#include "app/media/QtVideoPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <algorithm>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>

namespace vesk {

QtVideoPlayer::QtVideoPlayer(QObject* parent)
    : VideoPlayer(parent), player_(new QMediaPlayer(this)), sink_(new QVideoSink(this))
{
    player_->setVideoSink(sink_);
    // An audio output is attached only when a device is listed. Without one, audio_ stays null and
    // setMuted only records the state and emits the signal.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        audio_ = new QAudioOutput(this);
        player_->setAudioOutput(audio_);
    }
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // Only the newest frame is kept; it is converted when painted.
        frame_ = frame;
        image_ = QImage();
        Q_EMIT frameChanged();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { Q_EMIT playingChanged(state == QMediaPlayer::PlayingState); });
    connect(player_, &QMediaPlayer::positionChanged, this, &VideoPlayer::positionChanged);
    connect(player_, &QMediaPlayer::durationChanged, this, &VideoPlayer::durationChanged);
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { Q_EMIT errorOccurred(message); });
}

// Both disconnects come before stop, so the frame and state lambdas cannot run on an object
// already being destroyed while the pipeline shuts down.
QtVideoPlayer::~QtVideoPlayer()
{
    // Stop the pipeline before the sink and output go.
    player_->disconnect(this);
    sink_->disconnect(this);
    player_->stop();
}

void QtVideoPlayer::setSource(const std::filesystem::path& file)
{
    player_->setSource(QUrl::fromLocalFile(QFile::decodeName(file.c_str())));
    // Paused rather than stopped: the pipeline decodes the first frame, so the stage shows the
    // clip's opening picture before Play instead of an empty backdrop.
    player_->pause();
}

void QtVideoPlayer::play() { player_->play(); }
void QtVideoPlayer::pause() { player_->pause(); }
bool QtVideoPlayer::isPlaying() const { return player_->playbackState() == QMediaPlayer::PlayingState; }
qint64 QtVideoPlayer::position() const { return player_->position(); }
// Clamped so that callers never see a negative duration.
qint64 QtVideoPlayer::duration() const { return std::max<qint64>(0, player_->duration()); }
void QtVideoPlayer::setPosition(qint64 milliseconds) { player_->setPosition(milliseconds); }
bool QtVideoPlayer::isMuted() const { return muted_; }

void QtVideoPlayer::setMuted(bool muted)
{
    // Setting the current value again changes nothing and emits no signal.
    if (muted == muted_) return;
    muted_ = muted;
    if (audio_) audio_->setMuted(muted);
    Q_EMIT mutedChanged(muted);
}

QImage QtVideoPlayer::currentFrame() const
{
    // The const method fills the mutable cache on the first call after each new frame; later calls
    // return the same image without converting again.
    if (image_.isNull() && frame_.isValid()) image_ = frame_.toImage();
    return image_;
}

QString QtVideoPlayer::errorString() const { return player_->errorString(); }

} // namespace vesk
