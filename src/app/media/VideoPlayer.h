#pragma once
// One clip's playback for the viewer: load, play, pause, seek and mute, with the newest decoded
// frame for the stage to paint. Behind an interface so tests run the viewer on a fake player.
#include <QImage>
#include <QObject>
#include <QString>

#include <filesystem>

namespace vesk {

class VideoPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~VideoPlayer() override = default;

    // Loads the clip; playback does not start.
    virtual void setSource(const std::filesystem::path& file) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    // Milliseconds; the duration is 0 while unknown.
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual void setPosition(qint64 milliseconds) = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
    // The newest frame; null before the first one.
    virtual QImage currentFrame() const = 0;
    // Why the clip cannot be played; empty while nothing went wrong.
    virtual QString errorString() const = 0;

Q_SIGNALS:
    void frameChanged();
    void playingChanged(bool playing);
    void positionChanged(qint64 milliseconds);
    void durationChanged(qint64 milliseconds);
    void mutedChanged(bool muted);
    void errorOccurred(const QString& message);
};

// Makes a new player for each clip the viewer shows.
class VideoPlayerFactory {
public:
    virtual ~VideoPlayerFactory() = default;
    virtual VideoPlayer* create(QObject* parent) = 0;
};

} // namespace vesk
