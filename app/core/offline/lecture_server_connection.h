#pragma once

#include "core/offline/lecture_range_job.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class QTcpSocket;
class LectureLocalServer;

// One connection of the playback server: reads requests (keep-alive, one at a time), writes the head the server
// decided on and then the decrypted pieces as the socket drains. After a head has gone out any failure closes the
// connection, because the announced length can no longer be kept.
class LectureServerConnection : public QObject {
    Q_OBJECT
public:
    // Decrypted bytes are written only while the socket holds less than this.
    static constexpr qint64 kLowWater = 256 * 1024;

    LectureServerConnection(QTcpSocket *socket, LectureLocalServer &server, qint64 jobCapacity);
    ~LectureServerConnection() override;

    void abort();
    qint64 bufferedBytes() const;
    bool hasJob() const { return m_job != nullptr; }
    bool jobWaiting() const;
    qint64 producedBytes() const;

private:
    void onReadyRead();
    void pump();
    void finishAnswer();
    void processBuffer();

    QTcpSocket *m_socket;
    LectureLocalServer &m_server;
    qint64 m_jobCapacity;
    QByteArray m_in;
    std::unique_ptr<LectureRangeJob> m_job;
    qint64 m_bodyLeft = 0;
    qint64 m_produced = 0;
    bool m_keepAlive = true;
    bool m_answering = false;
    bool m_closing = false;
    bool m_aborted = false;
};
