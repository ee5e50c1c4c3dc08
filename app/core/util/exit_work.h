#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>

// Work that must end before the process does: a write started while the window closes (the quiz clock's last
// checkpoint). Started as a detached task with the same guard; the program waits for it after its event loop has
// returned, a bounded time, so a service that does not answer cannot keep the process alive.
class ExitWork {
public:
    ExitWork() = delete;

    static void spawn(QCoro::Task<> task, QString name);
    // Tasks started through spawn() that have not ended.
    static int running();
    // Runs the event loop until every such task has ended or the limit has passed; true when none is left.
    static bool drain(std::chrono::milliseconds limit);
};
