#include "core/offline/lecture_server_connection.h"

#include "core/offline/lecture_http_parser.h"
#include "core/offline/lecture_local_server.h"
#include "core/util/log.h"

#include <QTcpSocket>

namespace {
// Requests a player may pipeline behind the one being answered; more than this is not a player.
constexpr qsizetype kMaxPending = 4 * LectureHttpParser::kMaxHead;
} // namespace

LectureServerConnection::LectureServerConnection(QTcpSocket *socket, LectureLocalServer &server, qint64 jobCapacity)
    : m_socket(socket)
    , m_server(server)
    , m_jobCapacity(jobCapacity)
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &LectureServerConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &LectureServerConnection::pump);
    connect(m_socket, &QTcpSocket::disconnected, this, &LectureServerConnection::abort);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            logLine("LEC-SRV", QStringLiteral("error: ") + m_socket->errorString());
        abort();
    });
}

LectureServerConnection::~LectureServerConnection()
{
    // Stops the decryption thread before anything it could wake goes away.
    m_job.reset();
}

void LectureServerConnection::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    m_closing = true;
    m_job.reset();
    m_socket->abort();
    deleteLater();
}

qint64 LectureServerConnection::bufferedBytes() const
{
    return (m_job ? m_job->queuedBytes() : 0) + m_socket->bytesToWrite();
}

bool LectureServerConnection::jobWaiting() const
{
    return m_job && m_job->isWaiting();
}

qint64 LectureServerConnection::producedBytes() const
{
    return m_produced + (m_job ? m_job->producedBytes() : 0);
}

void LectureServerConnection::onReadyRead()
{
    m_in += m_socket->readAll();
    if (m_in.size() > kMaxPending) {
        abort();
        return;
    }
    processBuffer();
}

void LectureServerConnection::processBuffer()
{
    while (!m_answering && !m_closing) {
        const auto parsed = LectureHttpParser::parse(m_in);
        if (parsed.status == LectureHttpParser::Status::Incomplete)
            return;
        if (parsed.status == LectureHttpParser::Status::Bad) {
            m_closing = true;
            m_socket->write("HTTP/1.1 400 Bad Request\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
            m_socket->disconnectFromHost();
            return;
        }
        m_in.remove(0, parsed.consumed);
        m_keepAlive = parsed.request.keepAlive();
        LectureLocalServer::Answer answer = m_server._handle(parsed.request);
        m_socket->write(answer.head);
        if (!answer.body) {
            finishAnswer();
            continue;
        }
        m_answering = true;
        m_bodyLeft = answer.bodyLength;
        answer.body->capacity = m_jobCapacity;
        // The wake comes from the job's thread; the queued call is dropped if this object is gone by then, and
        // the job stops waking before this object is destroyed.
        m_job = std::make_unique<LectureRangeJob>(std::move(*answer.body), [this] {
            QMetaObject::invokeMethod(this, &LectureServerConnection::pump, Qt::QueuedConnection);
        });
        m_job->start();
    }
}

void LectureServerConnection::pump()
{
    while (m_job && !m_closing && m_socket->bytesToWrite() < kLowWater) {
        auto piece = m_job->take();
        if (!piece)
            return;
        if (!piece->error.isEmpty()) {
            logLine("LEC-SRV", QStringLiteral("handle error: ") + piece->error);
            abort();
            return;
        }
        if (piece->end) {
            m_produced += m_job->producedBytes();
            m_job.reset();
            m_answering = false;
            if (m_bodyLeft != 0) {
                logLine("LEC-SRV",
                        QStringLiteral("handle error: the lecture file ended %1 bytes early").arg(m_bodyLeft));
                abort();
                return;
            }
            finishAnswer();
            processBuffer();
            return;
        }
        if (piece->bytes.size() > m_bodyLeft) {
            abort();
            return;
        }
        m_socket->write(piece->bytes);
        m_bodyLeft -= piece->bytes.size();
    }
}

void LectureServerConnection::finishAnswer()
{
    if (m_keepAlive)
        return;
    m_closing = true;
    m_socket->disconnectFromHost();
}
