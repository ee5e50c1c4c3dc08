#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// One player of one audio or video file, as the question screen's playback drives it. The players live in a
// library of their own (and with them the media framework and the sound system), loaded the first time something
// is played: a start of the program never pays for them.
class MediaBackend {
public:
    enum class State { stopped, playing, paused };
    enum class Media { none, loading, loaded, ended, other };

    virtual ~MediaBackend() = default;

    // changed: the position, duration, state or resolution may differ; mediaChanged: the file's status moved to
    // the one given; failed: the file cannot be played (the player's text, maybe empty). All are called on the
    // thread that made the player.
    virtual void setListeners(std::function<void()> changed, std::function<void(Media)> mediaChanged,
                              std::function<void(QString)> failed) = 0;
    virtual void setSource(const QString &filePath) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual State state() const = 0;
    virtual Media media() const = 0;
    // The video's size; empty while the file names none.
    virtual QSize resolution() const = 0;
    // The VideoOutput (or video sink) the frames go to; nullptr for none.
    virtual void setVideoOutput(QObject *output) = 0;
};

namespace MediaBackends {
// The name the library exports its factory under: MediaBackend *(*)().
inline constexpr char kFactorySymbol[] = "torvane_media_backend_create";

// A new player from the media library, loaded on the first call; nullptr when the library cannot be loaded (the
// reason is logged once).
std::unique_ptr<MediaBackend> create();
} // namespace MediaBackends
