#pragma once

#include "core/offline/transfer/ranged_download.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>

// One lecture install as the lecture download service asks for it.
struct LectureInstallRequest {
    qint64 bodyLen = 0;
    QByteArray deviceKey; // 32 bytes
    QByteArray header;    // the decoded header_b64
    std::function<bool()> isCancelled;
    qint64 lectureId = 0;
    std::function<void(qint64 done, qint64 total)> onDownloadProgress;
    std::function<void(qint64 done, qint64 total)> onEncryptProgress;
    QString r2Url; // https only
};

struct LectureInstallerOptions {
    QList<QSslCertificate> extraCaCertificates; // trusted beside the default store (the local study service)
    std::chrono::milliseconds cancelPoll{300};
    std::chrono::milliseconds exitGrace{250};
    // Runs first on the worker's thread; false ends the worker at once without a result, and an exception is a crash
    // (tests).
    std::function<bool()> workerStartHook;
    RangedDownload::PieceWriter partWriter; // see LectureInstallStart::partWriter
};

// The encrypted lecture files under <documents>/offline_lectures/ (16-byte counter block C0, then AES-256-CTR of
// header || body under the device media key) and their install in one worker thread per lecture.
class LectureInstaller {
public:
    // <documents>/offline_lectures/<id>.enc; creates the folder (0700), never the file.
    static QString encryptedFile(qint64 lectureId);
    static QCoro::Task<> deleteFiles(qint64 lectureId);
    // The part files, the joined body and an encrypted file left half-written (<id>.enc.partial); never fails.
    static QCoro::Task<> deleteTempArtifacts(qint64 lectureId);

    // The size of the written encrypted file, or 0 when the install was cancelled. Throws LectureInstallException.
    static QCoro::Task<qint64> installInIsolate(LectureInstallRequest request, LectureInstallerOptions options = {});
};
