// The media library: players over Qt Multimedia, loaded by the application the first time something is played.
#include "features/qbank/presentation/media_backend.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>

namespace {
class QtMediaBackend final : public MediaBackend {
public:
    QtMediaBackend() { m_player.setAudioOutput(&m_audio); }

    ~QtMediaBackend() override
    {
        QObject::disconnect(&m_player, nullptr, nullptr, nullptr);
        m_player.stop();
        m_player.setVideoOutput(nullptr);
        m_player.setSource(QUrl());
    }

    void setListeners(std::function<void()> changed, std::function<void(Media)> mediaChanged,
                      std::function<void(QString)> failed) override
    {
        QObject::disconnect(&m_player, nullptr, nullptr, nullptr);
        const auto notify = [changed] {
            if (changed)
                changed();
        };
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, notify);
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, notify);
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, notify);
        QObject::connect(&m_player, &QMediaPlayer::metaDataChanged, notify);
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, [this, mediaChanged] {
            if (mediaChanged)
                mediaChanged(media());
        });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, [failed](QMediaPlayer::Error, const QString &text) {
            if (failed)
                failed(text);
        });
    }

    void setSource(const QString &filePath) override { m_player.setSource(QUrl::fromLocalFile(filePath)); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }
    qint64 position() const override { return m_player.position(); }
    qint64 duration() const override { return m_player.duration(); }

    State state() const override
    {
        switch (m_player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return State::playing;
        case QMediaPlayer::PausedState:
            return State::paused;
        case QMediaPlayer::StoppedState:
            break;
        }
        return State::stopped;
    }

    Media media() const override
    {
        switch (m_player.mediaStatus()) {
        case QMediaPlayer::NoMedia:
            return Media::none;
        case QMediaPlayer::LoadingMedia:
            return Media::loading;
        case QMediaPlayer::EndOfMedia:
            return Media::ended;
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::StalledMedia:
            return Media::loaded;
        case QMediaPlayer::InvalidMedia:
            break;
        }
        return Media::other;
    }

    QSize resolution() const override { return m_player.metaData().value(QMediaMetaData::Resolution).toSize(); }
    void setVideoOutput(QObject *output) override { m_player.setVideoOutput(output); }

private:
    QAudioOutput m_audio;
    QMediaPlayer m_player;
};
} // namespace

extern "C" Q_DECL_EXPORT MediaBackend *torvane_media_backend_create()
{
    return new QtMediaBackend;
}
