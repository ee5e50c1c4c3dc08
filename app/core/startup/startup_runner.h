#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class CrashReporter;

// Runs the named start-up steps one after another. Each step gets a limit; a step that fails, throws or passes its
// limit is reported to crash reporting with the tag "startup_step" and logged, and the next step starts. A step
// that passed its limit is not stopped: it finishes in the background, and a failure then is reported too.
class StartupRunner {
public:
    // A step's outcome: none on success, else what went wrong.
    using Operation = std::function<QCoro::Task<std::optional<QString>>()>;
    struct Step {
        QString name;
        Operation operation;
    };

    static constexpr std::chrono::milliseconds defaultLimit{10000};

    explicit StartupRunner(CrashReporter *reporter, std::chrono::milliseconds limit = defaultLimit);

    QCoro::Task<> run(QList<Step> steps);
    // True when the step finished in time without a failure.
    QCoro::Task<bool> runStep(Step step);

    // The steps that failed or passed their limit, in order (a name can appear twice: late failures).
    QStringList failedSteps() const { return m_failed; }

private:
    void report(const QString &name, const QString &failure, const QString &stack);

    CrashReporter *m_reporter;
    std::chrono::milliseconds m_limit;
    QStringList m_failed;
};
