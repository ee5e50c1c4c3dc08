#include "core/startup/crash_guard.h"

#include "core/platform/crash_reporter.h"
#include "core/util/spawn_detached.h"

#include <QString>

#include <csignal>
#include <cstdlib>
#include <exception>

#include <unistd.h>

namespace {
CrashReporter *g_reporter = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

void onTerminate()
{
    QString what = QStringLiteral("std::terminate without an active exception");
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
            what = QStringLiteral("unknown exception");
        }
    }
    if (g_reporter)
        g_reporter->captureException(what, currentStackText(),
                                     {{QStringLiteral("mechanism"), QStringLiteral("terminate")}});
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

void onFatalSignal(int signal)
{
    // Only async-signal-safe calls here: the reporter itself allocates and may not run inside a signal handler.
    static const char text[] = "[CRASH] fatal signal\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, sizeof text - 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
} // namespace

namespace CrashGuard {
void install(CrashReporter *reporter)
{
    g_reporter = reporter;
    if (!g_previousTerminate)
        g_previousTerminate = std::set_terminate(onTerminate);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(s, onFatalSignal);
}
} // namespace CrashGuard
