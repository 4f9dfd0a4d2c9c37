#pragma once
// The video player of this system: Qt Multimedia's media player (GStreamer on Linux) decoding into
// a video sink whose newest frame is kept for painting. Sound goes to the default output device,
// and only when there is one, so a machine without audio still plays the picture.
#include "app/media/VideoPlayer.h"

#include <QVideoFrame>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace vesk {

class QtVideoPlayer final : public VideoPlayer {
public:
    explicit QtVideoPlayer(QObject* parent = nullptr);
    ~QtVideoPlayer() override;

    void setSource(const std::filesystem::path& file) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override;
    qint64 position() const override;
    qint64 duration() const override;
    void setPosition(qint64 milliseconds) override;
    bool isMuted() const override;
    void setMuted(bool muted) override;
    QImage currentFrame() const override;
    QString errorString() const override;

private:
    QMediaPlayer* player_ = nullptr;
    QVideoSink* sink_ = nullptr;
    QAudioOutput* audio_ = nullptr; // none without an output device
    bool muted_ = false;
    QVideoFrame frame_;
    mutable QImage image_; // frame_ converted on first use
};

class QtVideoPlayerFactory final : public VideoPlayerFactory {
public:
    VideoPlayer* create(QObject* parent) override { return new QtVideoPlayer(parent); }
};

} // namespace vesk
