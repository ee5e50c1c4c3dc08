#pragma once

#include <QString>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

class QThreadPool;

// Where run_off_thread runs its work.
struct OffThread {
    // Non-empty: a thread started for this work alone, carrying this name, that ends with it. For long work and work
    // that runs event loops of its own (the install downloads). Empty: a thread of `pool`.
    QString ownThread;
    // The pool of short jobs; null: QThreadPool::globalInstance().
    QThreadPool *pool = nullptr;
};

// The pool dropped the work (QThreadPool::clear) before it ran.
class OffThreadNotRun : public std::runtime_error {
public:
    OffThreadNotRun()
        : std::runtime_error("the work was dropped before it ran")
    {
    }
};

namespace off_thread_detail {
// Runs job where asked and resumes the awaiting coroutine on its own thread, through that thread's event loop, once
// the job (and everything it held) is gone. A job the pool drops resumes it too.
class Start {
public:
    Start(OffThread where, std::function<void()> job)
        : m_where(std::move(where))
        , m_job(std::move(job))
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept {}

private:
    OffThread m_where;
    std::function<void()> m_job;
};

template<typename R> struct Outcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
    bool ran = false;

    template<typename Work> void run(Work &work)
    {
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        ran = true;
    }
};
} // namespace off_thread_detail

// The one way to await work on another thread (the database has its own thread, OfflineDb's jobs). Runs `work` there
// and gives its result on the calling thread, after everything the work posted to that thread's event loop before it
// ended has been delivered; an exception of the work is rethrown here as it was thrown, to be turned into the
// caller's result type at once. The work owns what it captures (copies, never references into a frame that may be
// gone) and must not touch objects of the calling thread; its captures are destroyed on its thread before the caller
// resumes. Coroutine rules apply to the call: name the work and the OffThread before the co_await.
template<typename Work, typename R = std::invoke_result_t<Work &>>
QCoro::Task<R> run_off_thread(Work work, OffThread where = {})
{
    auto outcome = std::make_shared<off_thread_detail::Outcome<R>>();
    auto held = std::make_shared<Work>(std::move(work));
    std::function<void()> job = [outcome, held]() mutable {
        std::shared_ptr<Work> mine = std::move(held);
        outcome->run(*mine);
    };
    off_thread_detail::Start start(std::move(where), std::move(job));
    // clang-tidy takes the coroutine frame's hold of the parameter, at the suspension, for a use of the moved one.
    co_await start; // NOLINT(bugprone-use-after-move)
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if (!outcome->ran)
        throw OffThreadNotRun();
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}
