#include "core/ui/snackbar_host.h"

SnackbarHost::SnackbarHost(std::chrono::milliseconds duration, QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(duration);
    connect(&m_timer, &QTimer::timeout, this, &SnackbarHost::hide);
}

void SnackbarHost::show(const QString &text)
{
    m_text = text;
    m_shown = true;
    m_timer.start();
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
