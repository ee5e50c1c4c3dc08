#pragma once

#include <QCoroTask>

#include <coroutine>
#include <deque>

// A mutex for coroutines on one event loop: lock() suspends until the holder lets go, in the order of the calls.
// Used where overlapping calls must not interleave (key creation, read-modify-write of a small file).
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex *mutex)
            : m_mutex(mutex)
        {
        }
        Guard(Guard &&other) noexcept
            : m_mutex(other.m_mutex)
        {
            other.m_mutex = nullptr;
        }
        Guard &operator=(Guard &&other) noexcept
        {
            if (this != &other) {
                release();
                m_mutex = other.m_mutex;
                other.m_mutex = nullptr;
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }

        void release()
        {
            if (m_mutex)
                m_mutex->unlock();
            m_mutex = nullptr;
        }

    private:
        AsyncMutex *m_mutex = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    // co_await lock() gives a guard that holds the mutex until it is destroyed or released.
    QCoro::Task<Guard> lock();
    bool isLocked() const { return m_locked; }

private:
    struct Awaiter {
        AsyncMutex &mutex;
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter) { mutex.m_waiters.push_back(waiter); }
        void await_resume() noexcept {}
    };
    void unlock();

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};
