#include "core/ui/snackbar_host.h"

SnackbarHost::SnackbarHost(std::chrono::milliseconds duration, QObject *parent)
    : QObject(parent)
    , m_duration(duration)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackbarHost::hide);
}

void SnackbarHost::show(const QString &text, int durationMs)
{
    m_text = text;
    m_shown = true;
    m_timer.start(durationMs > 0 ? std::chrono::milliseconds(durationMs) : m_duration);
    Q_EMIT changed();
}

void SnackbarHost::hide()
{
    m_timer.stop();
    if (!m_shown)
        return;
    m_shown = false;
    Q_EMIT changed();
}
