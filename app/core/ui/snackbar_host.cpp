#include "core/ui/snackbar_host.h"

SnackbarHost::SnackbarHost(std::chrono::milliseconds duration, QObject *parent)
    : QObject(parent)
    , m_duration(duration)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackbarHost::hide);
}

void SnackbarHost::show(const QString &text)
{
    show(text, m_duration);
}

void SnackbarHost::show(const QString &text, std::chrono::milliseconds duration)
{
    m_text = text;
    m_shown = true;
    m_shownFor = duration;
    m_timer.start(duration);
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
