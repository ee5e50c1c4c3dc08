#include "core/startup/startup_runner.h"

#include "core/platform/crash_reporter.h"
#include "core/util/log.h"
#include "core/util/run_with_limit.h"
#include "core/util/spawn_detached.h"

namespace {
void reportStep(CrashReporter *reporter, const QString &name, const QString &failure, const QString &stack)
{
    logLine("STARTUP", QStringLiteral("startup step \"%1\" failed: %2").arg(name, failure));
    if (reporter)
        reporter->captureException(failure, stack.isEmpty() ? currentStackText() : stack,
                                   {{QStringLiteral("startup_step"), name}});
}
} // namespace

StartupRunner::StartupRunner(CrashReporter *reporter, std::chrono::milliseconds limit)
    : m_reporter(reporter)
    , m_limit(limit)
{
}

QCoro::Task<> StartupRunner::run(QList<Step> steps)
{
    for (Step &step : steps)
        co_await runStep(std::move(step));
}

QCoro::Task<bool> StartupRunner::runStep(Step step)
{
    const QString name = step.name;
    // A step that passed its limit and fails later is reported under its name as well. The runner may be gone by
    // then, so the callback holds the reporter, not the runner.
    CrashReporter *reporter = m_reporter;
    std::function<void(QString, QString)> onLateFailure = [reporter, name](QString failure, QString stack) {
        reportStep(reporter, name, failure, stack);
    };
    const LimitedOutcome outcome = co_await runWithLimit(std::move(step.operation), m_limit, std::move(onLateFailure));
    switch (outcome.kind) {
    case LimitedOutcome::Kind::Finished:
        co_return true;
    case LimitedOutcome::Kind::Failed:
        report(name, outcome.failure, outcome.stack);
        co_return false;
    case LimitedOutcome::Kind::TimedOut:
        report(name, QStringLiteral("timed out after %1 ms").arg(m_limit.count()), QString());
        co_return false;
    }
    co_return false;
}

void StartupRunner::report(const QString &name, const QString &failure, const QString &stack)
{
    m_failed.append(name);
    reportStep(m_reporter, name, failure, stack);
}
