#pragma once
// A video player that plays nothing: it records what the viewer asks of it, and the test hands it
// frames, positions and a duration.

#include "app/media/VideoPlayer.h"

#include <QPointer>

#include <vector>

namespace vesk::test {

class FakeVideoPlayer final : public VideoPlayer {
public:
    using VideoPlayer::VideoPlayer;

    void setSource(const std::filesystem::path& file) override { source = file; }
    void play() override { setPlaying(true); ++plays; }
    void pause() override { setPlaying(false); ++pauses; }
    bool isPlaying() const override { return playing_; }
    qint64 position() const override { return position_; }
    qint64 duration() const override { return duration_; }
    void setPosition(qint64 milliseconds) override { position_ = milliseconds; Q_EMIT positionChanged(milliseconds); }
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override { muted_ = muted; Q_EMIT mutedChanged(muted); }
    QImage currentFrame() const override { return frame_; }
    QString errorString() const override { return {}; }

    void showFrame(const QImage& frame) { frame_ = frame; Q_EMIT frameChanged(); }
    void setDuration(qint64 milliseconds) { duration_ = milliseconds; Q_EMIT durationChanged(milliseconds); }

    std::filesystem::path source;
    int plays = 0;
    int pauses = 0;

private:
    void setPlaying(bool playing)
    {
        if (playing == playing_) return;
        playing_ = playing;
        Q_EMIT playingChanged(playing);
    }
    bool playing_ = false;
    bool muted_ = false;
    qint64 position_ = 0;
    qint64 duration_ = 0;
    QImage frame_;
};

// Keeps every player it made, so a test can see whether the viewer dropped one.
class FakeVideoPlayerFactory final : public VideoPlayerFactory {
public:
    VideoPlayer* create(QObject* parent) override
    {
        auto* player = new FakeVideoPlayer(parent);
        made.push_back(player);
        return player;
    }
    FakeVideoPlayer* last() const { return made.empty() ? nullptr : made.back().data(); }

    std::vector<QPointer<FakeVideoPlayer>> made;
};

} // namespace vesk::test
