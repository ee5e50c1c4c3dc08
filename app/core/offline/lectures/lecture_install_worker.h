#pragma once

#include "core/offline/transfer/ranged_download.h"
#include "core/offline/transfer/worker_call.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <optional>

// What the UI thread hands to a lecture's install worker; copied into the worker.
struct LectureInstallStart {
    qint64 lectureId = 0;
    QString r2Url;
    QByteArray header;
    qint64 bodyLen = 0;
    QByteArray deviceKey;
    QString tmpDirPath;
    QString outPath;
    QList<QSslCertificate> extraCaCertificates;
    // Appends a received piece to a part file; empty: the real write (tests inject failures).
    RangedDownload::PieceWriter partWriter;
};

// One progress message from the worker to the UI thread, the ["dl", done, total] and ["enc", done, total] messages in
// typed form (the outcome travels as the worker's end).
struct LectureInstallMessage {
    enum class Kind {
        Dl,  // a, b: body bytes on disk, bodyLen
        Enc, // a, b: plain bytes encrypted, headerLen + bodyLen
    };
    Kind kind = Kind::Dl;
    qint64 a = 0;
    qint64 b = 0;
};

// The install of one lecture, run on the install's worker thread by WorkerCall: the six ranged parts with their own
// QNetworkAccessManager and event loop, the join, the length check and the encryption pass into the encrypted lecture
// file. Cancelling is cooperative: the port's stop flag is read before each received chunk is written, after the
// parts and before each encryption chunk.
class LectureInstallWorker {
public:
    static constexpr int kParts = 6;
    static constexpr qint64 kChunk = 1024 * 1024;

    LectureInstallWorker(LectureInstallStart start, WorkerPort<LectureInstallMessage> port);

    // The size of the encrypted file, or nothing when it was cancelled. Throws LectureInstallException and the errors
    // it passes on.
    std::optional<qint64> installCore();

    static QString partPath(const QString &tmpDirPath, qint64 lectureId, int index);
    static QString bodyPath(const QString &tmpDirPath, qint64 lectureId);
    // Where the encrypted file is written before it is renamed to outPath.
    static QString partialPath(const QString &outPath);
    // Removes the part files and the joined body where they exist; never fails.
    static void removeTempFiles(const QString &tmpDirPath, qint64 lectureId);

private:
    std::optional<qint64> encryptToDisk(const QString &body);
    bool isCancelled() const { return m_port.stopRequested(); }
    void send(LectureInstallMessage::Kind kind, qint64 a, qint64 b);

    const LectureInstallStart m_start;
    const WorkerPort<LectureInstallMessage> m_port;
};
