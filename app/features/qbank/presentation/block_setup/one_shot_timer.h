#pragma once

#include <QTimer>

#include <functional>
#include <memory>

// A single-shot timer that a test can replace by a clock of its own.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Replaces a pending run.
    virtual void start(int milliseconds, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

using OneShotTimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

class QtOneShotTimer : public OneShotTimer {
public:
    QtOneShotTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fire)
                m_fire();
        });
    }
    void start(int milliseconds, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.start(milliseconds);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};
