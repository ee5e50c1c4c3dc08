#include "study_connection.h"

#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {
// Limits that keep a broken or hostile client from growing the buffer without end.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 256 * 1024 * 1024;
constexpr qsizetype kWriteChunk = 64 * 1024;
constexpr qsizetype kWriteHighWater = 256 * 1024;
constexpr int kTicksPerSecond = 20;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

bool hasHeader(const StudyHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool hasToken(const QByteArray &list, const QByteArray &token)
{
    const auto items = list.split(',');
    for (const QByteArray &item : items) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || c == '(' || c == ')' || c == ',' || c == '/' || c == ':' || c == ';' || c == '<' ||
            c == '=' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '{' || c == '}' ||
            c == '"')
            return false;
    }
    return true;
}
} // namespace

StudyConnection::StudyConnection(StudyServer &server, QSslSocket *socket)
    : QObject(&server)
    , m_server(server)
    , m_socket(socket)
{
    socket->setParent(this);
    connect(socket, &QSslSocket::readyRead, this, &StudyConnection::readAvailable);
    connect(socket, &QSslSocket::bytesWritten, this, &StudyConnection::pump);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &StudyConnection::pump);
    connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A client that rejects the certificate or goes away: the connection is simply over.
        if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
            deleteLater();
    });
}

void StudyConnection::abort()
{
    if (m_socket)
        m_socket->abort();
    deleteLater();
}

void StudyConnection::readAvailable()
{
    if (!m_socket)
        return;
    const QByteArray data = m_socket->readAll();
    if (m_stopReading)
        return;
    m_buffer.append(data);
    if (!parseBuffer())
        return;
    serveNext();
}

bool StudyConnection::parseBuffer()
{
    while (!m_stopReading) {
        if (!m_head) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > kMaxHeadBytes)
                    reject(431, "header_too_large");
                return !m_stopReading;
            }
            if (end > kMaxHeadBytes) {
                reject(431, "header_too_large");
                return false;
            }
            ScriptedAnswer failure;
            m_head = parseHead(m_buffer.left(end), failure);
            m_buffer.remove(0, end + 4);
            if (!m_head) {
                reject(failure.status, failure.body);
                return false;
            }
        }
        if (m_buffer.size() < m_head->contentLength) {
            // curl asks before it sends a larger body and otherwise waits a second for nothing.
            if (m_head->expectsContinue && m_pending.empty() && !m_busy && m_server.fault() == StudyFault::None &&
                m_socket) {
                m_head->expectsContinue = false;
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return true;
        }

        Head head = std::move(*m_head);
        m_head.reset();
        head.request.body = m_buffer.left(head.contentLength);
        m_buffer.remove(0, head.contentLength);

        const StudyFault fault = m_server.fault();
        m_server.recordRequest(head.request);
        if (fault == StudyFault::CloseAfterRequest) {
            m_stopReading = true;
            m_pending.clear();
            if (m_socket)
                m_socket->disconnectFromHost();
            return false;
        }
        if (fault == StudyFault::NeverAnswer)
            m_silent = true;
        if (!m_silent)
            m_pending.push_back(Pending{std::move(head.request), head.keepAlive, std::nullopt});
    }
    return true;
}

std::optional<StudyConnection::Head> StudyConnection::parseHead(const QByteArray &head, ScriptedAnswer &failure) const
{
    failure.status = 400;
    failure.body = "bad_request";
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray requestLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1."))
        return std::nullopt;

    Head result;
    ReceivedRequest &request = result.request;
    request.method = parts[0];
    request.rawTarget = parts[1];
    const qsizetype queryAt = request.rawTarget.indexOf('?');
    request.path = QUrl::fromPercentEncoding(queryAt < 0 ? request.rawTarget : request.rawTarget.left(queryAt));
    const bool http10 = parts[2] == "HTTP/1.0";

    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon)))
            return std::nullopt;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    if (hasToken(request.header("Transfer-Encoding"), "chunked")) {
        failure.status = 411;
        failure.body = "length_required";
        return std::nullopt;
    }
    const QByteArray length = request.header("Content-Length");
    if (!length.isEmpty()) {
        bool ok = false;
        const qlonglong value = length.toLongLong(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        if (value > kMaxBodyBytes) {
            failure.status = 413;
            failure.body = "too_large";
            return std::nullopt;
        }
        result.contentLength = static_cast<qsizetype>(value);
    }
    const QByteArray connection = request.header("Connection");
    result.keepAlive = http10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");
    result.expectsContinue = !http10 && hasToken(request.header("Expect"), "100-continue");
    return result;
}

void StudyConnection::reject(int status, const QByteArray &error)
{
    m_stopReading = true;
    m_head.reset();
    m_buffer.clear();
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = "{\"error\":\"" + error + "\"}";
    m_pending.push_back(Pending{{}, false, answer});
    serveNext();
}

void StudyConnection::serveNext()
{
    if (m_busy || m_pending.empty() || !m_socket)
        return;
    m_busy = true;
    const Pending &next = m_pending.front();
    const ScriptedAnswer answer = next.fixed ? *next.fixed : m_server.answerFor(next.request);
    const auto send = [this, answer] {
        if (m_pending.empty() || !m_socket)
            return;
        const Pending current = std::move(m_pending.front());
        m_pending.pop_front();
        // A fault set while the answer waited applies to the answer as well.
        const StudyFault fault = m_server.fault();
        if (fault == StudyFault::NeverAnswer) {
            m_silent = true;
            m_pending.clear();
            return;
        }
        if (fault == StudyFault::CloseAfterRequest || answer.closeBeforeAnswer) {
            m_pending.clear();
            m_socket->disconnectFromHost();
            return;
        }
        write(answer, current.request.method, current.keepAlive);
    };
    if (answer.delay.count() > 0)
        QTimer::singleShot(answer.delay, this, send);
    else
        send();
}

void StudyConnection::write(const ScriptedAnswer &answer, const QByteArray &method, bool keepAlive)
{
    const bool bodyless = method == "HEAD" || answer.status == 204 || answer.status == 304 ||
                          (answer.status >= 100 && answer.status < 200);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    for (const auto &[name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    if (!hasHeader(answer.headers, "Content-Type"))
        out += "Content-Type: application/json\r\n";
    if (!hasHeader(answer.headers, "Content-Length") && answer.status != 204 && answer.status != 304)
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (!keepAlive && !hasHeader(answer.headers, "Connection"))
        out += "Connection: close\r\n";
    out += "\r\n";
    const bool cut = answer.closeAfterBodyBytes >= 0;
    if (!bodyless)
        out += cut ? answer.body.left(answer.closeAfterBodyBytes) : answer.body;
    m_out = std::move(out);
    m_outWritten = 0;
    m_writing = true;
    m_rate = std::max<qint64>(0, answer.bytesPerSecond);
    m_allowance = m_rate > 0 ? std::max<qint64>(1, m_rate / kTicksPerSecond) : 0;
    m_closeWhenWritten = cut || !keepAlive;
    pump();
}

void StudyConnection::pump()
{
    if (!m_writing || !m_socket)
        return;
    while (m_outWritten < m_out.size() &&
           m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kWriteHighWater) {
        qsizetype chunk = std::min(kWriteChunk, m_out.size() - m_outWritten);
        if (m_rate > 0) {
            if (m_allowance <= 0) {
                scheduleTick();
                return;
            }
            chunk = std::min<qsizetype>(chunk, m_allowance);
        }
        const qint64 written = m_socket->write(m_out.constData() + m_outWritten, chunk);
        if (written <= 0)
            return;
        m_outWritten += written;
        if (m_rate > 0)
            m_allowance -= written;
    }
    if (m_outWritten == m_out.size())
        answerWritten();
}

void StudyConnection::scheduleTick()
{
    if (m_tickPending)
        return;
    m_tickPending = true;
    QTimer::singleShot(1000 / kTicksPerSecond, this, [this] {
        m_tickPending = false;
        if (!m_writing)
            return;
        m_allowance += std::max<qint64>(1, m_rate / kTicksPerSecond);
        pump();
    });
}

void StudyConnection::answerWritten()
{
    m_writing = false;
    m_rate = 0;
    m_allowance = 0;
    m_out.clear();
    m_outWritten = 0;
    if (m_closeWhenWritten) {
        m_pending.clear();
        // Leaves after the socket has sent what it holds.
        m_socket->disconnectFromHost();
        return;
    }
    m_busy = false;
    serveNext();
}
