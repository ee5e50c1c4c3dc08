#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// How the body of a worker ended, as its thread reports it.
struct WorkerEnd {
    enum class Kind {
        Result,  // value: the body's result
        Stopped, // the body stopped at a stop point
        Failed,  // text: the body's failure
        Crashed, // text: an error that escaped outside the body (its start)
    };
    Kind kind = Kind::Result;
    qint64 value = 0;
    QString text;
};

class WorkerCallCore;

// What the two sides of one worker run share: the stop flag and the UI side that its notices go to.
struct WorkerLink {
    explicit WorkerLink(WorkerCallCore *ui)
        : call(ui)
    {
    }
    WorkerCallCore *const call; // lives on the UI thread and outlives the run
    std::atomic<bool> stop{false};
};

// The UI-thread side of one install worker that does not depend on its messages: the start, the stop poll, and the
// outcome, settled exactly once from the worker's end notice or its silent end. See WorkerCall.
class WorkerCallCore : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QString threadName;
        // While the worker runs, wantsStop is asked at every poll and as soon as the worker listens; once it answers
        // true the worker's stop flag is set.
        std::chrono::milliseconds stopPoll{300};
        std::function<bool()> wantsStop;
        // How long after a worker ended without an outcome the call waits before it settles.
        std::chrono::milliseconds exitGrace{250};
        // Runs first on the worker's thread, outside the body; false ends the worker at once without an outcome,
        // and an exception is a crash (tests).
        std::function<bool()> startHook;
        // A stopped body: the error that the stop stands for, or null for the result 0. Empty: always 0.
        std::function<std::exception_ptr()> stopError;
        // A worker that ended without an outcome: a result found after all, or none for "install isolate exited
        // early". Empty: none.
        std::function<std::optional<qint64>()> resultAfterSilentEnd;
    };

    explicit WorkerCallCore(Setup setup);

protected:
    using MakeError = std::function<std::exception_ptr(const QString &text)>;
    // Runs body on the worker's thread (with the start hook before it and the end notice after it) and gives the
    // outcome once that thread has ended; throws the outcome's error. describeFailure turns the body's exceptions into
    // texts, failure a text into the installer's error.
    QCoro::Task<qint64> drive(std::function<std::optional<qint64>()> body,
                              std::function<QString(const std::exception &)> describeFailure, MakeError failure);

    std::shared_ptr<WorkerLink> m_link;

private:
    // The worker's side around the body: the listening notice, the start hook, then the end notice with the body's
    // errors as texts. Runs on the worker's thread; never throws.
    static void runBody(const std::shared_ptr<WorkerLink> &link, const std::function<bool()> &startHook,
                        const std::function<std::optional<qint64>()> &body,
                        const std::function<QString(const std::exception &)> &describeFailure);
    void listening();
    void stopIfWanted();
    void ended(const WorkerEnd &end);
    void complete(qint64 value);
    void fail(std::exception_ptr error);

    Setup m_setup;
    MakeError m_failure;
    bool m_listening = false;
    bool m_complete = false;
    qint64 m_value = 0;
    std::exception_ptr m_error;
};

// The worker's side of a WorkerCall: its typed messages to the UI thread and the stop flag it reads at its stop
// points. Copies share one call.
template<typename Message> class WorkerPort {
public:
    using Handler = std::function<void(const Message &)>;

    WorkerPort(std::shared_ptr<WorkerLink> link, std::shared_ptr<const Handler> handler)
        : m_link(std::move(link))
        , m_handler(std::move(handler))
    {
    }

    // Queued to the UI thread: messages arrive in the order sent, every one before the worker's end.
    void send(Message message) const
    {
        QMetaObject::invokeMethod(
            m_link->call,
            [handler = m_handler, message = std::move(message)] {
                if (*handler)
                    (*handler)(message);
            },
            Qt::QueuedConnection);
    }
    bool stopRequested() const { return m_link->stop.load(); }

private:
    std::shared_ptr<WorkerLink> m_link;
    std::shared_ptr<const Handler> m_handler;
};

// One install on a worker thread of its own, driven from the UI thread: the worker's typed messages reach
// onMessage through queued calls, a stop the caller wants reaches the worker's flag, and the call settles exactly
// once with the worker's result or an error of the installer's kind: the body's failure, "install isolate crashed:
// <text>" for an error outside the body, or, exitGrace after a worker that ended without an outcome, the rule of
// resultAfterSilentEnd or "install isolate exited early".
template<typename Message> class WorkerCall : public WorkerCallCore {
public:
    using Body = std::function<std::optional<qint64>(const WorkerPort<Message> &port)>;

    WorkerCall(Setup setup, typename WorkerPort<Message>::Handler onMessage)
        : WorkerCallCore(std::move(setup))
        , m_onMessage(std::make_shared<const typename WorkerPort<Message>::Handler>(std::move(onMessage)))
    {
    }

    // Runs body on the worker thread: its result, or none when it stopped at a stop point. The call fails with
    // Failure(text) (an installer's exception, which has message()); a Failure thrown by the body gives its message,
    // any other std::exception its what().
    template<typename Failure> QCoro::Task<qint64> run(Body body)
    {
        const WorkerPort<Message> port(m_link, m_onMessage);
        std::function<std::optional<qint64>()> bound = [port, body = std::move(body)] { return body(port); };
        std::function<QString(const std::exception &)> describeFailure = [](const std::exception &e) {
            if (const auto *failure = dynamic_cast<const Failure *>(&e))
                return failure->message();
            return QString::fromStdString(e.what());
        };
        WorkerCallCore::MakeError failure = [](const QString &text) { return std::make_exception_ptr(Failure(text)); };
        return drive(std::move(bound), std::move(describeFailure), std::move(failure));
    }

private:
    std::shared_ptr<const typename WorkerPort<Message>::Handler> m_onMessage;
};
