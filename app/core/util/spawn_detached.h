#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>

// Starts a task nobody waits for. A failure that escapes it is logged and reported to crash reporting with the
// given name, instead of being dropped with the discarded task.
void spawnDetached(QCoro::Task<> task, QString name);

namespace SpawnDetachedDetail {
template<typename T> QCoro::Task<> withoutResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}
} // namespace SpawnDetachedDetail

// The same for a task with a result, which is dropped.
template<typename T> void spawnDetached(QCoro::Task<T> task, QString name)
{
    spawnDetached(SpawnDetachedDetail::withoutResult(std::move(task)), std::move(name));
}

// The same guard as a task of its own: it never fails, and it may be dropped (it runs on by itself) or awaited.
// Screen controllers reach it through ScreenController::launch.
QCoro::Task<> runGuarded(QCoro::Task<> task, QString name);

// Detached tasks that an owner counts while they run (tests wait for the count to reach 0). The count outlives the
// owner, so a task that ends after it is gone touches nothing of it.
class DetachedTasks {
public:
    // As spawnDetached, counted until the task ends, however it ends.
    void spawn(QCoro::Task<> task, QString name);
    int running() const { return *m_running; }

private:
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

// The current call stack as text, one frame a line (for crash reports of failures that carry none).
QString currentStackText();
