#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QTcpServer;
class StudyBackend;
class StudyConnection;

using StudyHeaders = QList<QPair<QByteArray, QByteArray>>;

// One answer as the server writes it. Content-Type is application/json and Content-Length is the body's size
// unless a header of the same name is given.
struct ScriptedAnswer {
    int status = 200;
    StudyHeaders headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    // When >= 0: the head (with the full Content-Length) and only this many body bytes are sent, then the
    // connection is closed, as when a connection drops in the middle of an answer.
    qint64 closeAfterBodyBytes = -1;
    // When set: not one byte of the answer is sent (no status line, no head) and the connection is closed, as when
    // the service acted on the request and its connection dropped before it could answer.
    bool closeBeforeAnswer = false;
    // When > 0: the answer (head and body) is sent at about this many bytes per second, as over a slow link.
    qint64 bytesPerSecond = 0;
};

enum class StudyFault {
    None,
    // The listening socket is closed, and open connections with it, as when the host goes down. None listens
    // again on the same port.
    RefuseConnections,
    // TCP is accepted, TLS does not start, nothing is read or sent. When the fault is lifted the waiting
    // connections start TLS as if they had just arrived.
    StallHandshake,
    // The request is read whole and logged, then the connection is closed without an answer.
    CloseAfterRequest,
    // The request is read whole and logged; nothing is ever sent and the connection stays open.
    NeverAnswer,
};

struct ReceivedRequest {
    QByteArray method;
    QString path;         // percent-decoded, without the query
    QByteArray rawTarget; // the request target exactly as sent
    StudyHeaders headers; // in the order sent, names as sent
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when missing
    QByteArray cookie(const QByteArray &name) const; // from the Cookie header; empty when missing
    QByteArray query() const;                        // the raw query after "?", empty when none
};

using StudyHandler = std::function<ScriptedAnswer(const ReceivedRequest &request)>;

struct StudyTls {
    QSslCertificate certificate;
    QList<QSslCertificate> chain; // sent after the certificate (issuers)
    QSslKey key;
};

// An HTTPS/1.1 server on the caller's thread: keep-alive, pipelining, Content-Length bodies. Scripted answers win
// over the backend's routes; faults change how connections are treated from the moment they are set.
class StudyServer : public QObject {
    Q_OBJECT
public:
    explicit StudyServer(StudyBackend &backend, QObject *parent = nullptr);
    ~StudyServer() override;

    void setTls(const StudyTls &tls);
    bool listen(const QHostAddress &address, quint16 port = 0);
    quint16 port() const;
    QHostAddress address() const;
    QString baseUrl() const;
    QString errorString() const;

    // Entries with a limited number of uses are used first, in the order given; after them the newest entry for
    // ever (times = -1) answers. The path is matched exactly, without the query.
    void script(const QByteArray &method, const QString &path, ScriptedAnswer answer, int times = -1);
    void clearScripts();

    // Answers every request of the method whose path starts with pathPrefix; the longest prefix wins. Scripts win
    // over handlers, handlers over the backend's routes.
    void addRoute(const QByteArray &method, const QString &pathPrefix, StudyHandler handler);

    void setFault(StudyFault fault);
    StudyFault fault() const;

    QList<ReceivedRequest> received() const;
    void clearReceived();
    int connectionsAccepted() const;

    StudyBackend &backend() const;

Q_SIGNALS:
    void requestReceived(const ReceivedRequest &request);

private:
    friend class StudyConnection;

    struct HandlerEntry {
        QByteArray method;
        QString prefix;
        StudyHandler handler;
    };
    struct ScriptEntry {
        ScriptedAnswer answer;
        int remaining; // -1: for ever
    };

    void acceptConnection(qintptr descriptor);
    void startTls(qintptr descriptor);
    bool openListener();
    void closeListener();
    void dropConnections();
    // Called by a connection once a request has been read whole.
    void recordRequest(const ReceivedRequest &request);
    ScriptedAnswer answerFor(const ReceivedRequest &request);

    StudyBackend &m_backend;
    StudyTls m_tls;
    bool m_hasTls = false;
    std::unique_ptr<QTcpServer> m_listener;
    QHostAddress m_address;
    quint16 m_port = 0;
    bool m_listening = false; // listen() succeeded; stays true while RefuseConnections holds the port closed
    QString m_error;
    StudyFault m_fault = StudyFault::None;
    QHash<QByteArray, std::deque<ScriptEntry>> m_scripts;
    QList<HandlerEntry> m_handlers;
    QList<ReceivedRequest> m_received;
    int m_accepted = 0;
    QList<QPointer<StudyConnection>> m_connections;
    QList<qintptr> m_stalled; // descriptors accepted under StallHandshake, not read yet
};
