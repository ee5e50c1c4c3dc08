#include "features/qbank/presentation/media_playback.h"

#include "features/qbank/presentation/quiz_media.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QSize>
#include <QUrl>

#include <algorithm>
#include <cmath>

MediaPlayback::MediaPlayback(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_audio(std::make_unique<QAudioOutput>())
    , m_player(std::make_unique<QMediaPlayer>())
{
    m_player->setAudioOutput(m_audio.get());
    const auto notify = [this] { Q_EMIT changed(); };
    connect(m_player.get(), &QMediaPlayer::positionChanged, this, notify);
    connect(m_player.get(), &QMediaPlayer::durationChanged, this, notify);
    connect(m_player.get(), &QMediaPlayer::playbackStateChanged, this, notify);
    connect(m_player.get(), &QMediaPlayer::metaDataChanged, this, notify);
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus mediaStatus) {
        m_ended = mediaStatus == QMediaPlayer::EndOfMedia;
        Q_EMIT changed();
    });
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        m_errorText = text.isEmpty() ? QStringLiteral("This file cannot be played.") : text;
        Q_EMIT changed();
    });
    m_player->setSource(QUrl::fromLocalFile(m_filePath));
}

MediaPlayback::~MediaPlayback()
{
    m_player->stop();
    m_player->setVideoOutput(nullptr);
    m_player->setSource(QUrl());
}

double MediaPlayback::sliderValueFor(qint64 positionMs, qint64 durationMs)
{
    if (durationMs < 1)
        return 0.0;
    return double(std::clamp<qint64>(positionMs, 0, durationMs)) / double(durationMs);
}

QString MediaPlayback::fileName() const
{
    return QFileInfo(m_filePath).fileName();
}

bool MediaPlayback::playing() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

QString MediaPlayback::status() const
{
    if (!m_errorText.isEmpty())
        return QStringLiteral("error");
    if (playing())
        return QStringLiteral("playing");
    if (m_ended)
        return QStringLiteral("ended");
    if (m_player->playbackState() == QMediaPlayer::PausedState)
        return QStringLiteral("paused");
    const QMediaPlayer::MediaStatus media = m_player->mediaStatus();
    if (media == QMediaPlayer::LoadingMedia || media == QMediaPlayer::NoMedia)
        return QStringLiteral("loading");
    return QStringLiteral("ready");
}

qint64 MediaPlayback::positionMs() const
{
    return m_player->position();
}

qint64 MediaPlayback::durationMs() const
{
    return m_player->duration();
}

QString MediaPlayback::positionText() const
{
    return QuizMedia::_fmtDur(std::clamp<qint64>(positionMs(), 0, std::max<qint64>(durationMs(), 0)));
}

QString MediaPlayback::durationText() const
{
    return QuizMedia::_fmtDur(std::max<qint64>(durationMs(), 0));
}

double MediaPlayback::aspectRatio() const
{
    const QSize size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
    if (size.width() > 0 && size.height() > 0)
        return double(size.width()) / double(size.height());
    return 16.0 / 9.0;
}

void MediaPlayback::play()
{
    if (m_ended)
        m_player->setPosition(0);
    m_ended = false;
    m_player->play();
}

void MediaPlayback::pause()
{
    m_player->pause();
}

void MediaPlayback::togglePlay()
{
    if (playing())
        pause();
    else
        play();
}

void MediaPlayback::seekTo(double value)
{
    const qint64 d = durationMs();
    if (!sliderEnabledFor(d) || !std::isfinite(value))
        return;
    m_player->setPosition(qint64(std::llround(std::clamp(value, 0.0, 1.0) * double(d))));
}

void MediaPlayback::skip(int milliseconds)
{
    const qint64 d = durationMs();
    if (!sliderEnabledFor(d))
        return;
    m_player->setPosition(std::clamp<qint64>(positionMs() + milliseconds, 0, d));
}

void MediaPlayback::setVideoOutput(QObject *output)
{
    m_player->setVideoOutput(output);
}
