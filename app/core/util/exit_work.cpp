#include "core/util/exit_work.h"

#include "core/util/log.h"
#include "core/util/spawn_detached.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
DetachedTasks &tasks()
{
    static DetachedTasks t;
    return t;
}
} // namespace

void ExitWork::spawn(QCoro::Task<> task, QString name)
{
    tasks().spawn(std::move(task), std::move(name));
}

int ExitWork::running()
{
    return tasks().running();
}

bool ExitWork::drain(std::chrono::milliseconds limit)
{
    if (running() == 0)
        return true;
    const QDeadlineTimer deadline(limit);
    QEventLoop loop;
    // The tasks resume through the event loop (a database job's result, a reply); a short poll ends the wait.
    QTimer poll;
    poll.setInterval(std::chrono::milliseconds(10));
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (running() == 0 || deadline.hasExpired())
            loop.quit();
    });
    poll.start();
    loop.exec();
    if (running() > 0)
        logLine("APP", QStringLiteral("%1 write(s) still running at exit").arg(running()));
    return running() == 0;
}
