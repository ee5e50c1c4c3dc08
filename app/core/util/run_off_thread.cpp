#include "core/util/run_off_thread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {
// Posts the resumption to the awaiting thread exactly once: when the job has ended, or when a dropped job is
// destroyed unrun. Posted from the job's thread after the job's own posts, so those arrive first.
class Resumer {
public:
    explicit Resumer(std::coroutine_handle<> awaiting)
        : m_receiver(new QObject)
        , m_awaiting(awaiting)
    {
    }
    ~Resumer() { fire(); }
    Resumer(const Resumer &) = delete;
    Resumer &operator=(const Resumer &) = delete;

    void fire()
    {
        if (m_fired.exchange(true))
            return;
        QObject *receiver = m_receiver;
        const std::coroutine_handle<> awaiting = m_awaiting;
        QMetaObject::invokeMethod(
            receiver,
            [receiver, awaiting] {
                receiver->deleteLater();
                awaiting.resume();
            },
            Qt::QueuedConnection);
    }

private:
    QObject *m_receiver; // lives on the awaiting thread until the resumption has run
    std::coroutine_handle<> m_awaiting;
    std::atomic<bool> m_fired{false};
};

// A thread of its own for one job; deletes itself on its creator's thread once it has ended.
class OwnThread : public QThread {
public:
    explicit OwnThread(std::function<void()> job)
        : m_job(std::move(job))
    {
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    }

protected:
    void run() override
    {
        std::function<void()> job = std::move(m_job);
        job();
    }

private:
    std::function<void()> m_job;
};
} // namespace

void off_thread_detail::Start::await_suspend(std::coroutine_handle<> awaiting)
{
    auto resumer = std::make_shared<Resumer>(awaiting);
    // The job and its captures go before the resumption is posted; a job never run still resumes the caller when the
    // pool destroys it.
    std::function<void()> run = [job = std::move(m_job), resumer]() mutable {
        std::function<void()> mine = std::move(job);
        mine();
        mine = nullptr;
        resumer->fire();
    };
    if (!m_where.ownThread.isEmpty()) {
        auto *thread = new OwnThread(std::move(run));
        thread->setObjectName(m_where.ownThread);
        thread->start();
        return;
    }
    QThreadPool *pool = m_where.pool ? m_where.pool : QThreadPool::globalInstance();
    pool->start(std::move(run));
}
