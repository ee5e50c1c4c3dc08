#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPointer>

#include <chrono>

class QNetworkReply;

// The three time-outs of one request, which Qt does not have (its transfer time-out is one inactivity timer):
// connect (until TLS is done; on a reused connection until the request goes out or the answer starts), send (until
// the request is written) and receive (inactivity while the answer arrives, reset on every chunk). It aborts the
// reply and records why, because a time-out and a cancel both arrive as OperationCanceledError.
//
// One object per request, made with the request (no allocation of its own beyond its QObject) and one timer that
// is armed for a phase and not restarted by each chunk: activity only moves the deadline, and a timer that fires
// before the deadline waits for the rest.
class ReplyTimeouts : public QObject {
    Q_OBJECT
public:
    enum class Phase { Connect, Send, Receive };
    enum class AbortReason { None, ConnectTimeout, SendTimeout, ReceiveTimeout, Cancelled };

    // sendsBody: whether the request has a body whose upload progress moves the send deadline.
    ReplyTimeouts(QNetworkReply *reply, std::chrono::milliseconds connectTimeout, std::chrono::milliseconds sendTimeout,
                  std::chrono::milliseconds receiveTimeout, bool sendsBody = true);

    // Called by the request's owner once the reply has finished (its awaiter resumes in the reply's finished
    // signal): the timer stops and nothing re-arms it.
    void markFinished();

    AbortReason abortReason() const { return m_reason; }
    // The phase the reply was in when it finished or was aborted.
    Phase phase() const { return m_phase; }
    bool finished() const { return m_finished; }
    bool sawTlsErrors() const { return m_tlsErrors; }

    void cancel();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    using Clock = std::chrono::steady_clock;

    void enter(Phase phase);
    // The phase's limit counts from now.
    void arm(std::chrono::milliseconds limit);
    void onActivity();
    void onTimeout();
    void abortWith(AbortReason reason);

    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_connect;
    std::chrono::milliseconds m_send;
    std::chrono::milliseconds m_receive;
    Phase m_phase = Phase::Connect;
    AbortReason m_reason = AbortReason::None;
    bool m_tlsErrors = false;
    bool m_finished = false;
    QBasicTimer m_timer;
    // When the phase's limit runs out, and when the timer is due (never after the deadline).
    Clock::time_point m_deadline;
    Clock::time_point m_timerDue;
};
