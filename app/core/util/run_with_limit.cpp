#include "core/util/run_with_limit.h"

#include "core/util/spawn_detached.h"

#include <QObject>
#include <QTimer>

#include <QCoroSignal>

#include <exception>
#include <memory>

namespace {
// Shared by the operation's own coroutine and the waiter: the waiter may stop waiting (the limit); the operation
// still writes its outcome here when it ends.
class LimitState : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool abandoned = false;
    std::optional<QString> failure;
    QString stack;
    std::function<void(QString, QString)> onLateFailure;

Q_SIGNALS:
    void settled();
};

QCoro::Task<> drive(std::function<QCoro::Task<std::optional<QString>>()> operation, std::shared_ptr<LimitState> state)
{
    try {
        state->failure = co_await operation();
    } catch (const std::exception &e) {
        state->failure = QString::fromUtf8(e.what());
        state->stack = currentStackText();
    } catch (...) {
        state->failure = QStringLiteral("unknown failure");
        state->stack = currentStackText();
    }
    state->done = true;
    if (!state->abandoned) {
        Q_EMIT state->settled();
        co_return;
    }
    if (state->failure && state->onLateFailure)
        state->onLateFailure(*state->failure, state->stack);
}
} // namespace

QCoro::Task<LimitedOutcome> runWithLimit(std::function<QCoro::Task<std::optional<QString>>()> operation,
                                         std::chrono::milliseconds limit,
                                         std::function<void(QString failure, QString stack)> onLateFailure)
{
    auto state = std::make_shared<LimitState>();
    state->onLateFailure = std::move(onLateFailure);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, state.get(), &LimitState::settled);
    timer.start(limit);

    // A dropped QCoro task keeps its coroutine running to the end, so the operation outlives this wait.
    [[maybe_unused]] auto running = drive(std::move(operation), state);
    if (!state->done)
        co_await qCoro(state.get(), &LimitState::settled);
    timer.stop();

    if (!state->done) {
        state->abandoned = true;
        co_return LimitedOutcome{LimitedOutcome::Kind::TimedOut, {}, {}};
    }
    if (state->failure)
        co_return LimitedOutcome{LimitedOutcome::Kind::Failed, *state->failure, state->stack};
    co_return LimitedOutcome{};
}

#include "run_with_limit.moc"
