#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <deque>
#include <optional>

#include "study_server.h"

class QSslSocket;

// One accepted TLS connection: reads requests as they arrive (in pieces or several at once) and answers them in
// order, one at a time.
class StudyConnection : public QObject {
public:
    StudyConnection(StudyServer &server, QSslSocket *socket);

    void abort();

private:
    struct Pending {
        ReceivedRequest request;
        bool keepAlive = true;
        std::optional<ScriptedAnswer> fixed; // an answer decided by the parser (malformed request)
    };
    struct Head {
        ReceivedRequest request;
        qsizetype contentLength = 0;
        bool keepAlive = true;
    };

    void readAvailable();
    // Parses as many requests as the buffer holds; false when the connection must not be read any more.
    bool parseBuffer();
    std::optional<Head> parseHead(const QByteArray &head, ScriptedAnswer &failure) const;
    void serveNext();
    void write(const ScriptedAnswer &answer, const QByteArray &method, bool keepAlive);
    void reject(int status, const QByteArray &error);

    StudyServer &m_server;
    QPointer<QSslSocket> m_socket;
    QByteArray m_buffer;
    std::optional<Head> m_head; // head read, body still arriving
    std::deque<Pending> m_pending;
    bool m_busy = false;        // an answer is being prepared (delay running)
    bool m_silent = false;      // a request arrived under NeverAnswer
    bool m_stopReading = false; // a malformed request: nothing after it is read
};
