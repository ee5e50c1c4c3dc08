#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// What became of an operation raced against a limit.
struct LimitedOutcome {
    enum class Kind { Finished, Failed, TimedOut };
    Kind kind = Kind::Finished;
    QString failure; // Failed: the operation's failure text or exception message
    QString stack;   // Failed by an exception: the stack where it was caught
};

// Waits for the operation at most `limit`. The operation is never cancelled: past the limit it keeps running on its
// own, and when it then fails (a failure text or an exception), onLateFailure hears of it; it may run after the
// caller is gone, so it must not capture the caller. An operation gives none on success or a failure text.
QCoro::Task<LimitedOutcome> runWithLimit(std::function<QCoro::Task<std::optional<QString>>()> operation,
                                         std::chrono::milliseconds limit,
                                         std::function<void(QString failure, QString stack)> onLateFailure = {});
