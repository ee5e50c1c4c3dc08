#include "core/state/quiz_prefs.h"

#include "core/storage/secure_store.h"
#include "core/util/log.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {
QString flagText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

void logFailure(const QString &what, const SecureStoreError &error)
{
    logLine("PREFS", what + u" failed: " + error.message);
}
} // namespace

QuizPrefs &QuizPrefs::instance()
{
    static QuizPrefs *prefs = new QuizPrefs(SecureStore::instance());
    return *prefs;
}

QuizPrefs::QuizPrefs(SecureStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

QString QuizPrefs::fontScalePercent() const
{
    // std::round rounds halves away from zero.
    return QString::number(static_cast<long long>(std::round(m_fontScale * 100.0))) + u'%';
}

bool QuizPrefs::isDefaultFontScale() const
{
    return std::abs(m_fontScale - 1.0) < 0.001;
}

QString QuizPrefs::formatScale(double scale)
{
    return QString::number(scale, 'f', 2);
}

std::optional<double> QuizPrefs::parseScale(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QCoro::Task<bool> QuizPrefs::load()
{
    // The three reads go out together; their answers are applied in the fields' order, and the first failure ends
    // the load there, as if the reads had been made one after another.
    QString confirmName = confirmKey;
    QString videoName = videoCompatKey;
    QString scaleName = fontScaleKey;
    QCoro::Task<SecureStoreRead> confirmRead = m_store.read(std::move(confirmName));
    QCoro::Task<SecureStoreRead> videoRead = m_store.read(std::move(videoName));
    QCoro::Task<SecureStoreRead> scaleRead = m_store.read(std::move(scaleName));

    const SecureStoreRead confirm = co_await std::move(confirmRead);
    if (confirm.isError()) {
        logFailure(QStringLiteral("reading confirm_before_submit"), confirm.error());
        co_return false;
    }
    if (const bool on = confirm.text() == u"true"; on != m_confirmBeforeSubmit) {
        m_confirmBeforeSubmit = on;
        Q_EMIT changed();
    }

    const SecureStoreRead video = co_await std::move(videoRead);
    if (video.isError()) {
        logFailure(QStringLiteral("reading video_compat_mode"), video.error());
        co_return false;
    }
    if (const bool on = video.text() == u"true"; on != m_videoCompatMode) {
        m_videoCompatMode = on;
        Q_EMIT changed();
    }

    const SecureStoreRead scale = co_await std::move(scaleRead);
    if (scale.isError()) {
        logFailure(QStringLiteral("reading quiz_font_scale"), scale.error());
        co_return false;
    }
    if (const std::optional<double> parsed = parseScale(scale.text())) {
        m_fontScale = std::clamp(*parsed, minScale, maxScale);
        // A stored scale always notifies, also when it equals the current one.
        Q_EMIT changed();
    }
    co_return true;
}

QCoro::Task<bool> QuizPrefs::toggle()
{
    m_confirmBeforeSubmit = !m_confirmBeforeSubmit;
    co_return co_await writeFlag(confirmKey, m_confirmBeforeSubmit);
}

QCoro::Task<bool> QuizPrefs::toggleVideoCompatMode()
{
    m_videoCompatMode = !m_videoCompatMode;
    co_return co_await writeFlag(videoCompatKey, m_videoCompatMode);
}

QCoro::Task<bool> QuizPrefs::writeFlag(QString key, bool value)
{
    QString text = flagText(value);
    const SecureStoreWrite written = co_await m_store.write(key, std::move(text));
    if (!written.ok()) {
        logFailure(u"storing " + key, *written.error);
        co_return false;
    }
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<bool> QuizPrefs::setFontScale(double scale, bool persist)
{
    // Not a number has no place in the range; infinity clamps like any other large value.
    if (std::isnan(scale))
        co_return true;
    const double clamped = std::clamp(scale, minScale, maxScale);
    if (std::abs(clamped - m_fontScale) < 0.001)
        co_return true;
    m_fontScale = clamped;
    Q_EMIT changed();
    if (persist)
        co_return co_await persistFontScale();
    co_return true;
}

QCoro::Task<bool> QuizPrefs::persistFontScale()
{
    QString text = formatScale(m_fontScale);
    const SecureStoreWrite written = co_await m_store.write(fontScaleKey, std::move(text));
    if (!written.ok()) {
        logFailure(QStringLiteral("storing quiz_font_scale"), *written.error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> QuizPrefs::enlargeFont()
{
    co_return co_await setFontScale(m_fontScale + 0.1);
}

QCoro::Task<bool> QuizPrefs::shrinkFont()
{
    co_return co_await setFontScale(m_fontScale - 0.1);
}

QCoro::Task<bool> QuizPrefs::resetFontScale()
{
    co_return co_await setFontScale(1.0);
}
