#include "core/api/reply_timeouts.h"

#include <QNetworkReply>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

namespace {
// What a Qt timer takes: whole milliseconds in an int.
int timerMs(std::chrono::milliseconds duration)
{
    return int(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 0, std::numeric_limits<int>::max()));
}
} // namespace

ReplyTimeouts::ReplyTimeouts(QNetworkReply *reply, std::chrono::milliseconds connectTimeout,
                             std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout,
                             bool sendsBody)
    : m_reply(reply)
    , m_connect(connectTimeout)
    , m_send(sendTimeout)
    , m_receive(receiveTimeout)
{
    connect(reply, &QNetworkReply::encrypted, this, [this] {
        if (m_phase == Phase::Connect)
            enter(Phase::Send);
    });
    if (sendsBody) {
        connect(reply, &QNetworkReply::uploadProgress, this, [this] {
            if (m_phase == Phase::Send)
                arm(m_send);
        });
    }
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        if (m_phase == Phase::Connect || m_phase == Phase::Send)
            enter(Phase::Receive);
    });
    // The head, then every chunk of the body (each chunk is announced by readyRead; its downloadProgress adds
    // nothing).
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyTimeouts::onActivity);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyTimeouts::onActivity);
    connect(reply, &QNetworkReply::sslErrors, this, [this] { m_tlsErrors = true; });
    // The end comes through markFinished(), from the owner that awaits the reply: one connection less per request.
    arm(m_connect);
}

void ReplyTimeouts::markFinished()
{
    m_timer.stop();
    m_finished = true;
}

void ReplyTimeouts::enter(Phase phase)
{
    m_phase = phase;
    switch (phase) {
    case Phase::Send:
        arm(m_send);
        break;
    case Phase::Receive:
        arm(m_receive);
        break;
    case Phase::Connect:
        arm(m_connect);
        break;
    }
}

void ReplyTimeouts::arm(std::chrono::milliseconds limit)
{
    m_deadline = Clock::now() + limit;
    // A timer due before the new deadline stays: when it fires it waits for the rest.
    if (m_timer.isActive() && m_timerDue <= m_deadline)
        return;
    m_timer.start(timerMs(limit), this);
    m_timerDue = m_deadline;
}

void ReplyTimeouts::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < m_deadline) {
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now);
        m_timer.start(timerMs(rest), this);
        m_timerDue = m_deadline;
        return;
    }
    m_timer.stop();
    onTimeout();
}

void ReplyTimeouts::onActivity()
{
    if (m_finished)
        return;
    if (m_phase != Phase::Receive)
        enter(Phase::Receive);
    else
        arm(m_receive);
}

void ReplyTimeouts::onTimeout()
{
    switch (m_phase) {
    case Phase::Connect:
        abortWith(AbortReason::ConnectTimeout);
        break;
    case Phase::Send:
        abortWith(AbortReason::SendTimeout);
        break;
    case Phase::Receive:
        abortWith(AbortReason::ReceiveTimeout);
        break;
    }
}

void ReplyTimeouts::cancel()
{
    if (!m_finished)
        abortWith(AbortReason::Cancelled);
}

void ReplyTimeouts::abortWith(AbortReason reason)
{
    if (m_reason == AbortReason::None)
        m_reason = reason;
    m_timer.stop();
    if (m_reply)
        m_reply->abort();
}
