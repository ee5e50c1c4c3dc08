#include "core/api/reply_timeouts.h"

#include <QNetworkReply>

ReplyTimeouts::ReplyTimeouts(QNetworkReply *reply, std::chrono::milliseconds connectTimeout,
                             std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout)
    : QObject(reply)
    , m_reply(reply)
    , m_connect(connectTimeout)
    , m_send(sendTimeout)
    , m_receive(receiveTimeout)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReplyTimeouts::onTimeout);
    connect(reply, &QNetworkReply::encrypted, this, [this] {
        if (m_phase == Phase::Connect)
            enter(Phase::Send);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this] {
        if (m_phase == Phase::Send)
            m_timer.start(m_send);
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        if (m_phase == Phase::Connect || m_phase == Phase::Send)
            enter(Phase::Receive);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyTimeouts::onActivity);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyTimeouts::onActivity);
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyTimeouts::onActivity);
    connect(reply, &QNetworkReply::sslErrors, this, [this] { m_tlsErrors = true; });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_timer.stop();
        m_finished = true;
    });
    m_timer.start(m_connect);
}

void ReplyTimeouts::enter(Phase phase)
{
    m_phase = phase;
    switch (phase) {
    case Phase::Send:
        m_timer.start(m_send);
        break;
    case Phase::Receive:
        m_timer.start(m_receive);
        break;
    case Phase::Connect:
        m_timer.start(m_connect);
        break;
    }
}

void ReplyTimeouts::onActivity()
{
    if (m_finished)
        return;
    if (m_phase != Phase::Receive)
        enter(Phase::Receive);
    else
        m_timer.start(m_receive);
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
