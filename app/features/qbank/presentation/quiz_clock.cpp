/*
 * Wraps a repeating precise timer and forwards its timeout as the tick signal; starting it while
 * it runs begins the interval anew.
 */
#include "features/qbank/presentation/quiz_clock.h"

QuizClock::QuizClock(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(interval);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QuizClock::ticked);
}

void QuizClock::start()
{
    m_timer.start();
}

void QuizClock::stop()
{
    m_timer.stop();
}

bool QuizClock::isRunning() const
{
    return m_timer.isActive();
}
