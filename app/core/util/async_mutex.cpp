#include "core/util/async_mutex.h"

#include <QCoreApplication>
#include <QTimer>

bool AsyncMutex::Awaiter::await_ready() noexcept
{
    if (mutex.m_locked)
        return false;
    mutex.m_locked = true;
    return true;
}

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock()
{
    Awaiter awaiter{*this};
    co_await awaiter;
    co_return Guard(this);
}

void AsyncMutex::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // The mutex passes straight to the next waiter; it resumes on the next turn of the event loop, never inside the
    // releasing caller's stack.
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
}
