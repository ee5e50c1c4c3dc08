#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace testing_detail {
template<typename T> struct WaitState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template<typename T> QCoro::Task<> driveInto(QCoro::Task<T> task, std::shared_ptr<WaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value.emplace(true);
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace testing_detail

// Runs the event loop until the task finishes and gives its result. A task still running after the timeout fails
// the current test and gives nothing, so a lost wake-up shows as a failure instead of a hang. An exception thrown by
// the task is rethrown here. For a Task<void> the result is true when it finished.
// waitFor is a function object, not a function: argument-dependent lookup would otherwise also find QCoro::waitFor
// and make an unqualified waitFor(task) ambiguous.
struct WaitForFn {
    template<typename T>
    auto operator()(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        auto state = std::make_shared<testing_detail::WaitState<T>>();
        auto driver = testing_detail::driveInto<T>(std::move(task), state);
        if (!state->done) {
            QEventLoop loop;
            state->loop = &loop;
            QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!state->done)
            ADD_FAILURE() << "the task did not finish within " << timeout.count() << " ms";
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(state->value);
    }
};
inline constexpr WaitForFn waitFor{};

// Runs the event loop until the condition holds or the timeout passes; false on timeout.
template<typename Predicate>
bool waitUntil(Predicate condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
