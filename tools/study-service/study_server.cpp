/*
 * Runs an HTTPS server that records requests, chooses their answers and can imitate connection
 * faults while it runs. The listener passes a raw descriptor to acceptConnection, which either
 * holds it back or starts TLS and gives the socket to a StudyConnection. Answers come from scripts
 * first, then from the route with the longest matching prefix, then from the backend. setTls has
 * to come before listen. Address and port outlive the listener, so a fault can close it and open
 * it again at the same place.
 */
#include "study_server.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

#include <algorithm>
#include <functional>

#include <unistd.h>

#include "study_backend.h"
#include "study_connection.h"

namespace {
// Hands over the raw descriptor so the server decides per connection whether TLS starts at all.
class DescriptorListener : public QTcpServer {
public:
    // Has to be set before listening starts, since calling an empty std::function throws. The
    // callee takes over the descriptor and must close it.
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

QByteArray scriptKey(const QByteArray &method, const QString &path)
{
    return method + ' ' + path.toUtf8();
}
} // namespace

QByteArray ReceivedRequest::header(const QByteArray &name) const
{
    // The first header of that name wins. A missing header and an empty one both give an empty
    // result.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray ReceivedRequest::cookie(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        const QList<QByteArray> pairs = value.split(';');
        for (const QByteArray &pair : pairs) {
            // Only the first '=' separates, so a value may contain more of them. In "a=1; b=2=3"
            // the name b gives "2=3"; a pair without a name is skipped.
            const qsizetype equals = pair.indexOf('=');
            if (equals > 0 && pair.left(equals).trimmed() == name)
                return pair.mid(equals + 1).trimmed();
        }
    }
    return {};
}

QByteArray ReceivedRequest::query() const
{
    const qsizetype at = rawTarget.indexOf('?');
    return at < 0 ? QByteArray() : rawTarget.mid(at + 1);
}

StudyServer::StudyServer(StudyBackend &backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
{
}

StudyServer::~StudyServer()
{
    // Connections are children and go with the server; they must not reach back into it while it is destroyed.
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection)
            delete connection.data();
    }
    // Held descriptors have no socket object yet, so nothing else would close them.
    for (const qintptr descriptor : std::as_const(m_stalled))
        ::close(static_cast<int>(descriptor));
}

void StudyServer::setTls(const StudyTls &tls)
{
    m_tls = tls;
    // Both parts are needed before listen agrees to start. startTls reads m_tls for each
    // connection, so a later change reaches new connections only.
    m_hasTls = !tls.certificate.isNull() && !tls.key.isNull();
}

bool StudyServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_hasTls) {
        m_error = QStringLiteral("no certificate and key set");
        return false;
    }
    // The old listener goes first, so listening again on the same port does not collide with
    // itself.
    closeListener();
    m_address = address;
    m_port = port;
    m_listening = false;
    if (!openListener())
        return false;
    m_listening = true;
    // The port is opened even under this fault, to show that the address is usable and to learn
    // the number when port 0 was asked for. setFault opens it again later.
    if (m_fault == StudyFault::RefuseConnections)
        closeListener();
    return true;
}

bool StudyServer::openListener()
{
    auto listener = std::make_unique<DescriptorListener>();
    listener->onIncoming = [this](qintptr descriptor) { acceptConnection(descriptor); };
    if (!listener->listen(m_address, m_port)) {
        m_error = listener->errorString();
        return false;
    }
    // For port 0 the system picks a number. Keeping it lets baseUrl name the real port and a
    // reopened listener ask for the same one.
    m_port = listener->serverPort();
    m_listener = std::move(listener);
    return true;
}

void StudyServer::closeListener()
{
    if (m_listener) {
        m_listener->close();
        m_listener.reset();
    }
}

quint16 StudyServer::port() const
{
    return m_port;
}

QHostAddress StudyServer::address() const
{
    return m_address;
}

QString StudyServer::baseUrl() const
{
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + m_address.toString() + u']'
                                                                               : m_address.toString();
    return QStringLiteral("https://") + host + u':' + QString::number(m_port);
}

QString StudyServer::errorString() const
{
    return m_error;
}

void StudyServer::script(const QByteArray &method, const QString &path, ScriptedAnswer answer, int times)
{
    if (times == 0)
        return;
    auto &entries = m_scripts[scriptKey(method, path)];
    if (times < 0) {
        // Only the newest entry for ever can answer, so older ones are dropped.
        std::erase_if(entries, [](const ScriptEntry &entry) { return entry.remaining < 0; });
        entries.push_back({std::move(answer), -1});
        return;
    }
    // Limited entries go before the one for ever, in the order given.
    auto forEver = std::find_if(entries.begin(), entries.end(), [](const ScriptEntry &e) { return e.remaining < 0; });
    // With A once and B for ever already there, adding C twice gives A, C, B. Without an entry for
    // ever, find_if returns the end and this appends.
    entries.insert(forEver, {std::move(answer), times});
}

void StudyServer::clearScripts()
{
    m_scripts.clear();
}

void StudyServer::addRoute(const QByteArray &method, const QString &pathPrefix, StudyHandler handler)
{
    m_handlers.append({method, pathPrefix, std::move(handler)});
}

void StudyServer::setFault(StudyFault fault)
{
    // Setting the same fault again changes nothing, so it does not drop connections a second time.
    if (fault == m_fault)
        return;
    const StudyFault previous = m_fault;
    m_fault = fault;
    if (previous == StudyFault::StallHandshake) {
        // The list is emptied as it is taken, because startTls passes each descriptor on and the
        // destructor must not close it again. If the new fault is RefuseConnections, these
        // connections are aborted below with the others.
        const QList<qintptr> waiting = std::exchange(m_stalled, {});
        for (const qintptr descriptor : waiting)
            startTls(descriptor);
    }
    if (fault == StudyFault::RefuseConnections) {
        closeListener();
        dropConnections();
    } else if (previous == StudyFault::RefuseConnections && m_listening && !m_listener) {
        // m_listening stays true while the fault keeps the listener closed, which tells a paused
        // server from one that was never started.
        if (!openListener())
            qWarning("[SERVICE] could not listen again on port %u: %s", m_port, qPrintable(m_error));
    }
}

StudyFault StudyServer::fault() const
{
    return m_fault;
}

QList<ReceivedRequest> StudyServer::received() const
{
    return m_received;
}

void StudyServer::clearReceived()
{
    m_received.clear();
}

int StudyServer::connectionsAccepted() const
{
    return m_accepted;
}

StudyBackend &StudyServer::backend() const
{
    return m_backend;
}

void StudyServer::acceptConnection(qintptr descriptor)
{
    ++m_accepted;
    // The pointers turn null when their connection is deleted; clearing them out here keeps the
    // list from growing with every client.
    m_connections.removeIf([](const QPointer<StudyConnection> &c) { return c.isNull(); });
    // A stalled client has its TCP connection but gets no reply to its TLS hello until the fault
    // changes.
    if (m_fault == StudyFault::StallHandshake)
        m_stalled.append(descriptor);
    else
        startTls(descriptor);
}

void StudyServer::startTls(qintptr descriptor)
{
    auto *socket = new QSslSocket;
    // On success the socket owns the descriptor; on failure it is still ours to close.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The server's own certificate must come first, followed by those that lead to its CA.
    configuration.setLocalCertificateChain(QList<QSslCertificate>{m_tls.certificate} + m_tls.chain);
    configuration.setPrivateKey(m_tls.key);
    // As a server, this means that no certificate is asked of the client.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // Only HTTP/1.1 is offered, so a client that could also speak HTTP/2 settles on it.
    configuration.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
    socket->setSslConfiguration(configuration);
    m_connections.append(new StudyConnection(*this, socket));
    socket->startServerEncryption();
}

void StudyServer::dropConnections()
{
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection)
            connection->abort();
    }
    m_connections.clear();
}

void StudyServer::recordRequest(const ReceivedRequest &request)
{
    // Stored before the signal goes out, so a slot that calls received() already finds this
    // request.
    m_received.append(request);
    Q_EMIT requestReceived(request);
}

ScriptedAnswer StudyServer::answerFor(const ReceivedRequest &request)
{
    const auto found = m_scripts.find(scriptKey(request.method, request.path));
    if (found != m_scripts.end() && !found->empty()) {
        ScriptEntry &entry = found->front();
        // Copied before pop_front can destroy the entry. An entry given two times goes from 2 to
        // 1, then to 0 and is removed; one for ever stays at -1.
        ScriptedAnswer answer = entry.answer;
        if (entry.remaining > 0 && --entry.remaining == 0)
            found->pop_front();
        return answer;
    }
    const HandlerEntry *best = nullptr;
    for (const HandlerEntry &entry : std::as_const(m_handlers)) {
        // For /api/items/3 the prefix /api/items beats /api, and between equal lengths the route
        // added first stays. The prefix is plain text, so /api also matches /apix.
        if (entry.method == request.method && request.path.startsWith(entry.prefix) &&
            (!best || entry.prefix.size() > best->prefix.size()))
            best = &entry;
    }
    if (best) {
        // A copy: the handler may add routes while it runs.
        const StudyHandler handler = best->handler;
        return handler(request);
    }
    return m_backend.handle(request);
}
