#include "core/util/request_deadline.h"

RequestDeadline::RequestDeadline(std::chrono::milliseconds limit)
    : m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, [token = m_token, passed = m_passed]() mutable {
        *passed = true;
        token.cancel();
    });
    m_timer->start(limit);
}
