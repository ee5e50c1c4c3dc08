/*
 * Runs one install body on a worker thread and settles its outcome on the UI side. drive starts
 * the stop poll and hands runBody to the worker, which reports back through queued calls to
 * listening and ended. stopIfWanted works the other way and sets the flag the worker reads. ended,
 * or drive itself after a silent end, calls complete or fail, and drive then gives the value or
 * rethrows the error.
 */
#include "core/offline/transfer/worker_call.h"

#include "core/util/run_off_thread.h"

#include <QTimer>

#include <QCoroTimer>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {
// Queued to the UI side, behind the messages the body sent before.
template<typename Notice> void post(const std::shared_ptr<WorkerLink> &link, Notice notice)
{
    QMetaObject::invokeMethod(link->call, std::move(notice), Qt::QueuedConnection);
}
} // namespace

WorkerCallCore::WorkerCallCore(Setup setup)
    : m_link(std::make_shared<WorkerLink>(this))
    , m_setup(std::move(setup))
{
}

void WorkerCallCore::runBody(const std::shared_ptr<WorkerLink> &link, const std::function<bool()> &startHook,
                             const std::function<std::optional<qint64>()> &body,
                             const std::function<QString(const std::exception &)> &describeFailure)
{
    WorkerCallCore *call = link->call;
    try {
        post(link, [call] { call->listening(); });
        // Returns without an end notice, so drive finds m_complete unset and takes the silent-end
        // path.
        if (startHook && !startHook())
            return;
        WorkerEnd end;
        // Only a std::exception from the body counts as Failed. Anything else thrown, or an
        // exception from describeFailure, reaches the outer handlers and is reported as Crashed.
        try {
            const std::optional<qint64> value = body();
            // An empty optional means stopped; a value of 0 is still a result.
            end.kind = value ? WorkerEnd::Kind::Result : WorkerEnd::Kind::Stopped;
            end.value = value.value_or(0);
        } catch (const std::exception &e) {
            end.kind = WorkerEnd::Kind::Failed;
            end.text = describeFailure(e);
        }
        post(link, [call, end] { call->ended(end); });
    } catch (const std::exception &e) {
        const WorkerEnd end{WorkerEnd::Kind::Crashed, 0, QString::fromStdString(e.what())};
        post(link, [call, end] { call->ended(end); });
    } catch (...) {
        const WorkerEnd end{WorkerEnd::Kind::Crashed, 0, u"unknown error"_s};
        post(link, [call, end] { call->ended(end); });
    }
}

QCoro::Task<qint64> WorkerCallCore::drive(std::function<std::optional<qint64>()> body,
                                          std::function<QString(const std::exception &)> describeFailure,
                                          MakeError failure)
{
    // Stored before the worker starts, because ended needs it to build errors.
    m_failure = std::move(failure);
    QTimer poll;
    poll.setInterval(m_setup.stopPoll);
    connect(&poll, &QTimer::timeout, this, &WorkerCallCore::stopIfWanted);
    poll.start();

    std::function<void()> job = [link = m_link, startHook = m_setup.startHook, body = std::move(body),
                                 describeFailure = std::move(describeFailure)] {
        runBody(link, startHook, body, describeFailure);
    };
    OffThread where;
    where.ownThread = m_setup.threadName;
    // Resumes after every message and notice of the worker has been handled.
    co_await run_off_thread(std::move(job), std::move(where));
    poll.stop();

    if (!m_complete) {
        // An end notice handled during this wait still decides the outcome, which is why
        // m_complete is tested again afterwards.
        co_await QCoro::sleepFor(m_setup.exitGrace);
        if (!m_complete) {
            const std::optional<qint64> found =
                m_setup.resultAfterSilentEnd ? m_setup.resultAfterSilentEnd() : std::nullopt;
            if (found)
                complete(*found);
            else
                fail(m_failure(u"install isolate exited early"_s));
        }
    }
    if (m_error)
        std::rethrow_exception(m_error);
    co_return m_value;
}

void WorkerCallCore::listening()
{
    m_listening = true;
    // Asks at once, so a stop wanted before the worker started does not wait for the next poll.
    stopIfWanted();
}

void WorkerCallCore::stopIfWanted()
{
    // Polls before the listening notice have no effect. Once set, the flag is not cleared again
    // during the run.
    if (m_listening && m_setup.wantsStop && m_setup.wantsStop())
        m_link->stop.store(true);
}

void WorkerCallCore::ended(const WorkerEnd &end)
{
    switch (end.kind) {
    case WorkerEnd::Kind::Result:
        complete(end.value);
        break;
    case WorkerEnd::Kind::Stopped:
        // A missing stopError and one that returns null both end in the result 0.
        if (std::exception_ptr error = m_setup.stopError ? m_setup.stopError() : nullptr)
            fail(error);
        else
            complete(0);
        break;
    case WorkerEnd::Kind::Failed:
        fail(m_failure(end.text));
        break;
    case WorkerEnd::Kind::Crashed:
        fail(m_failure(u"install isolate crashed: "_s + end.text));
        break;
    }
}

void WorkerCallCore::complete(qint64 value)
{
    // The first outcome stands: complete and fail share m_complete, so a later value or error is
    // dropped.
    if (m_complete)
        return;
    m_complete = true;
    m_value = value;
}

void WorkerCallCore::fail(std::exception_ptr error)
{
    if (m_complete)
        return;
    m_complete = true;
    m_error = std::move(error);
}
