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
        bool expectsContinue = false;
    };

    void readAvailable();
    // Parses as many requests as the buffer holds; false when the connection must not be read any more.
    bool parseBuffer();
    std::optional<Head> parseHead(const QByteArray &head, ScriptedAnswer &failure) const;
    void serveNext();
    void write(const ScriptedAnswer &answer, const QByteArray &method, bool keepAlive);
    // Hands queued bytes to the socket as it drains, so a large body neither blocks the event loop nor is
    // encrypted into memory at once.
    void pump();
    // Adds one tick's bytes to the allowance of a paced answer and pumps again.
    void scheduleTick();
    void answerWritten();
    void reject(int status, const QByteArray &error);

    StudyServer &m_server;
    QPointer<QSslSocket> m_socket;
    QByteArray m_buffer;
    std::optional<Head> m_head; // head read, body still arriving
    std::deque<Pending> m_pending;
    QByteArray m_out;           // the answer being written
    qsizetype m_outWritten = 0; // bytes of m_out handed to the socket
    bool m_writing = false;
    qint64 m_rate = 0;      // bytes per second of a paced answer; 0: as fast as the socket takes them
    qint64 m_allowance = 0; // bytes of a paced answer that may go to the socket before the next tick
    bool m_tickPending = false;
    bool m_closeWhenWritten = false;
    bool m_busy = false;        // an answer is being prepared or written
    bool m_silent = false;      // a request arrived under NeverAnswer
    bool m_stopReading = false; // a malformed request: nothing after it is read
};
