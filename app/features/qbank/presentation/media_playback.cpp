#include "features/qbank/presentation/media_playback.h"

#include "features/qbank/presentation/quiz_media.h"

#include "features/qbank/presentation/media_backend.h"

#include <QFileInfo>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace {
const QString kCannotPlay = QStringLiteral("This file cannot be played.");
}

MediaPlayback::MediaPlayback(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    m_player = MediaBackends::create();
    if (!m_player) {
        m_errorText = kCannotPlay;
        return;
    }
    m_player->setListeners([this] { Q_EMIT changed(); },
                           [this](MediaBackend::Media media) {
                               m_ended = media == MediaBackend::Media::ended;
                               Q_EMIT changed();
                           },
                           [this](const QString &text) {
                               m_errorText = text.isEmpty() ? kCannotPlay : text;
                               Q_EMIT changed();
                           });
    m_player->setSource(m_filePath);
}

MediaPlayback::~MediaPlayback() = default;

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
    return m_player && m_player->state() == MediaBackend::State::playing;
}

QString MediaPlayback::status() const
{
    if (!m_errorText.isEmpty())
        return QStringLiteral("error");
    if (playing())
        return QStringLiteral("playing");
    if (m_ended)
        return QStringLiteral("ended");
    if (m_player->state() == MediaBackend::State::paused)
        return QStringLiteral("paused");
    const MediaBackend::Media media = m_player->media();
    if (media == MediaBackend::Media::loading || media == MediaBackend::Media::none)
        return QStringLiteral("loading");
    return QStringLiteral("ready");
}

qint64 MediaPlayback::positionMs() const
{
    return m_player ? m_player->position() : 0;
}

qint64 MediaPlayback::durationMs() const
{
    return m_player ? m_player->duration() : 0;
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
    const QSize size = m_player ? m_player->resolution() : QSize();
    if (size.width() > 0 && size.height() > 0)
        return double(size.width()) / double(size.height());
    return 16.0 / 9.0;
}

void MediaPlayback::play()
{
    if (!m_player)
        return;
    if (m_ended)
        m_player->setPosition(0);
    m_ended = false;
    m_player->play();
}

void MediaPlayback::pause()
{
    if (m_player)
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
    if (!m_player || !sliderEnabledFor(d) || !std::isfinite(value))
        return;
    m_player->setPosition(qint64(std::llround(std::clamp(value, 0.0, 1.0) * double(d))));
}

void MediaPlayback::skip(int milliseconds)
{
    const qint64 d = durationMs();
    if (!m_player || !sliderEnabledFor(d))
        return;
    m_player->setPosition(std::clamp<qint64>(positionMs() + milliseconds, 0, d));
}

void MediaPlayback::setVideoOutput(QObject *output)
{
    if (m_player)
        m_player->setVideoOutput(output);
}
