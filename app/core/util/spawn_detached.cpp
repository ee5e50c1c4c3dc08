#include "core/util/spawn_detached.h"

#include "core/platform/platform_services.h"
#include "core/util/log.h"

#include <exception>

#include <execinfo.h>

QCoro::Task<> runGuarded(QCoro::Task<> task, QString name)
{
    QString failure;
    try {
        co_await std::move(task);
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    logLine("APP", QStringLiteral("%1 failed: %2").arg(name, failure));
    if (CrashReporter *reporter = PlatformServices::instance().crashReporter())
        reporter->captureException(failure, currentStackText(), {{QStringLiteral("task"), name}});
}

void spawnDetached(QCoro::Task<> task, QString name)
{
    // The wrapper runs to its first suspension here and then lives on by itself.
    [[maybe_unused]] auto running = runGuarded(std::move(task), std::move(name));
}

namespace {
QCoro::Task<> counted(QCoro::Task<> task, std::shared_ptr<int> running)
{
    // Counted down on every way out, a failure included (the guard around it reports that).
    struct Count {
        std::shared_ptr<int> running;
        ~Count() { --*running; }
    } count{std::move(running)};
    ++*count.running;
    co_await std::move(task);
}
} // namespace

void DetachedTasks::spawn(QCoro::Task<> task, QString name)
{
    spawnDetached(counted(std::move(task), m_running), std::move(name));
}

QString currentStackText()
{
    void *frames[64];
    const int n = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, n);
    QString text;
    for (int i = 1; symbols && i < n; ++i)
        text += QString::fromLocal8Bit(symbols[i]) + u'\n';
    free(symbols);
    return text;
}
