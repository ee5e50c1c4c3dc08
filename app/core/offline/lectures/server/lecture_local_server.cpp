#include "core/offline/lectures/server/lecture_local_server.h"

#include "core/offline/transfer/raw_file.h"
#include "core/offline/media/hardware_key_manager.h"
#include "core/offline/lectures/server/lecture_http_parser.h"
#include "core/offline/lectures/lecture_installer.h"
#include "core/offline/lectures/lecture_keystream.h"
#include "core/offline/lectures/server/lecture_request_rules.h"
#include "core/offline/lectures/server/lecture_server_connection.h"
#include "core/util/crypto/secure_random.h"
#include "core/util/log.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    default:
        return "Internal Server Error";
    }
}

QByteArray headFor(int status, const QList<QPair<QByteArray, QByteArray>> &headers, qint64 contentLength,
                   bool keepAlive)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "content-length: " + QByteArray::number(contentLength) + "\r\n";
    head += keepAlive ? QByteArrayLiteral("connection: keep-alive\r\n") : QByteArrayLiteral("connection: close\r\n");
    head += "\r\n";
    return head;
}
} // namespace

LectureLocalServer &LectureLocalServer::instance()
{
    static LectureLocalServer server([] { return HardwareKeyManager::instance().getStableMediaKey(); });
    return server;
}

LectureLocalServer::LectureLocalServer(KeySource keySource, QObject *parent)
    : LectureLocalServer(std::move(keySource), Options{}, parent)
{
}

LectureLocalServer::LectureLocalServer(KeySource keySource, Options options, QObject *parent)
    : QObject(parent)
    , m_keySource(std::move(keySource))
    , m_options(options)
{
    m_options.maxConnections = std::max(1, m_options.maxConnections);
    m_options.maxJobs = std::max(1, m_options.maxJobs);
    m_acceptResume.setSingleShot(true);
    m_acceptResume.setInterval(m_options.acceptPause);
    connect(&m_acceptResume, &QTimer::timeout, this, [this] {
        if (m_server)
            m_server->resumeAccepting();
    });
}

LectureLocalServer::~LectureLocalServer()
{
    for (const auto &c : std::as_const(m_connections)) {
        if (c)
            delete c.data();
    }
}

quint16 LectureLocalServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QCoro::Task<QString> LectureLocalServer::urlFor(qint64 lectureId, qint64 plainSize)
{
    auto guard = co_await m_startLock.lock();
    if (!m_server)
        co_await _ensureStarted();
    if (!m_server)
        co_return QString();
    m_plainSizes.insert(lectureId, plainSize);
    co_return QStringLiteral("http://127.0.0.1:%1/lec/%2?k=%3")
        .arg(m_server->serverPort())
        .arg(lectureId)
        .arg(QString::fromLatin1(m_token));
}

QCoro::Task<> LectureLocalServer::_ensureStarted()
{
    // Read once per run: a request never waits for the keychain.
    std::optional<QByteArray> key = co_await m_keySource();
    if (key && key->size() != LectureKeystream::kKeyBytes) {
        logLine("LEC-SRV", QStringLiteral("error: the device media key is not 32 bytes"));
        key.reset();
    }
    if (!key)
        logLine("LEC-SRV", QStringLiteral("error: no device media key: cannot decrypt lecture"));

    const CryptoResult<QByteArray> raw = SecureRandom::bytes(16);
    if (!raw.ok()) {
        logLine("LEC-SRV", QStringLiteral("error: no secure random bytes for the token"));
        co_return;
    }
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        logLine("LEC-SRV", QStringLiteral("error: ") + server->errorString());
        co_return;
    }
    connect(server.get(), &QTcpServer::newConnection, this, &LectureLocalServer::onNewConnection);
    connect(server.get(), &QTcpServer::acceptError, this, &LectureLocalServer::onAcceptError);
    m_token = raw->toHex();
    m_key = std::move(key);
    m_server = std::move(server);
    logLine("LEC-SRV", QStringLiteral("listening on 127.0.0.1:%1").arg(m_server->serverPort()));
}

void LectureLocalServer::resetState()
{
    m_token.clear();
    m_plainSizes.clear();
    m_key.reset();
    m_jobQueue.clear();
    m_acceptResume.stop();
    m_acceptFailing = false;
    m_atCapacity = false;
}

QCoro::Task<> LectureLocalServer::stop()
{
    std::unique_ptr<QTcpServer> server = std::move(m_server);
    resetState();
    if (!server)
        co_return;
    server->close();
    const auto connections = std::exchange(m_connections, {});
    for (const auto &c : connections) {
        if (c)
            c->abort();
    }
    logLine("LEC-SRV", QStringLiteral("stopped"));
}

void LectureLocalServer::onNewConnection()
{
    m_acceptFailing = false;
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        m_connections.removeAll(nullptr);
        if (m_connections.size() >= m_options.maxConnections) {
            // Closed before it is read: holding connections needs no token, so their number must not grow.
            ++m_refused;
            if (!m_atCapacity)
                logLine("LEC-SRV",
                        QStringLiteral("error: %1 connections open, closing new ones").arg(m_options.maxConnections));
            m_atCapacity = true;
            socket->abort();
            delete socket;
            continue;
        }
        auto *connection = new LectureServerConnection(socket, *this, m_jobCapacity, m_options.headTimeout);
        m_connections.append(connection);
    }
}

void LectureLocalServer::onAcceptError()
{
    // QTcpServer stops accepting after a failed accept (typically no file descriptors left). Accepting again at once
    // would fail again at once for as long as the shortage lasts, so it waits a little first.
    ++m_acceptFailures;
    if (!m_server)
        return;
    m_server->pauseAccepting();
    if (!m_acceptFailing)
        logLine("LEC-SRV", QStringLiteral("error: ") + m_server->errorString());
    m_acceptFailing = true;
    m_acceptResume.start();
}

void LectureLocalServer::requestJob(LectureServerConnection *connection)
{
    m_jobQueue.append(connection);
    startWaitingJobs();
}

void LectureLocalServer::jobEnded()
{
    startWaitingJobs();
}

void LectureLocalServer::connectionClosed(LectureServerConnection *connection)
{
    m_connections.removeAll(connection);
    m_connections.removeAll(nullptr);
    m_jobQueue.removeAll(connection);
    if (m_connections.size() < m_options.maxConnections)
        m_atCapacity = false;
    startWaitingJobs();
}

void LectureLocalServer::startWaitingJobs()
{
    while (!m_jobQueue.isEmpty() && activeJobs() < m_options.maxJobs) {
        const QPointer<LectureServerConnection> next = m_jobQueue.takeFirst();
        if (next)
            next->startJob();
    }
}

LectureLocalServer::Answer LectureLocalServer::_handle(const LectureHttpRequest &request)
{
    Answer answer;
    ServedRequest served;
    served.method = request.method;
    const bool keepAlive = request.keepAlive();
    auto finish = [&](int status, const QList<QPair<QByteArray, QByteArray>> &headers, qint64 contentLength) {
        answer.status = status;
        answer.head = headFor(status, headers, contentLength, keepAlive);
        served.status = status;
        if (m_observer)
            m_observer(served);
        return answer;
    };

    const bool head = request.method == "HEAD";
    if (!head && request.method != "GET")
        return finish(405, {{"allow", "GET, HEAD"}}, 0);
    const auto id = LectureRequestRules::lectureIdFor(request.target, m_token);
    if (!id)
        return finish(403, {}, 0);
    served.lectureId = *id;
    const QString path = LectureInstaller::encryptedFile(*id);
    const qint64 fileLength = RawFile::lengthOf(path);
    if (fileLength < 0)
        return finish(404, {}, 0);
    qint64 size = fileLength - LectureKeystream::kCounterBytes;
    if (const auto recorded = m_plainSizes.constFind(*id); recorded != m_plainSizes.constEnd())
        size = std::min(size, recorded.value());
    if (size < 1)
        return finish(500, {}, 0);

    const auto range = LectureRequestRules::rangeFor(request.header("range"), size);
    if (range.status == 416)
        return finish(416, {{"content-range", "bytes */" + QByteArray::number(size)}}, 0);
    served.start = range.start;
    served.end = range.end;
    if (!head && !m_key) {
        logLine("LEC-SRV", QStringLiteral("handle error: no device media key: cannot decrypt lecture"));
        served.start = 0;
        served.end = -1;
        return finish(500, {}, 0);
    }

    const qint64 length = range.end - range.start + 1;
    QList<QPair<QByteArray, QByteArray>> headers{{"content-type", "video/mp4"}, {"accept-ranges", "bytes"}};
    if (range.status == 206)
        headers.append({"content-range", "bytes " + QByteArray::number(range.start) + '-' +
                                             QByteArray::number(range.end) + '/' + QByteArray::number(size)});
    if (!head) {
        LectureRangeJob::Setup job;
        job.path = path;
        job.key = *m_key;
        job.start = range.start;
        job.end = range.end;
        answer.body = std::move(job);
        answer.bodyLength = length;
    }
    return finish(range.status, headers, length);
}

qint64 LectureLocalServer::bufferedBytes() const
{
    qint64 sum = 0;
    for (const auto &c : m_connections) {
        if (c)
            sum += c->bufferedBytes();
    }
    return sum;
}

int LectureLocalServer::activeJobs() const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += (c && c->hasJob()) ? 1 : 0;
    return n;
}

int LectureLocalServer::pendingJobs() const
{
    int n = 0;
    for (const auto &c : m_jobQueue)
        n += c ? 1 : 0;
    return n;
}

int LectureLocalServer::connectionCount() const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += c ? 1 : 0;
    return n;
}

int LectureLocalServer::waitingJobs() const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += (c && c->jobWaiting()) ? 1 : 0;
    return n;
}

qint64 LectureLocalServer::producedBytes() const
{
    qint64 sum = 0;
    for (const auto &c : m_connections) {
        if (c)
            sum += c->producedBytes();
    }
    return sum;
}
