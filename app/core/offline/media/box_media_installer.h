#pragma once

#include "core/offline/transfer/ranged_download.h"
#include "core/offline/media/media_file_writer.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>

// One media-archive install as the download service asks for it.
struct BoxInstallRequest {
    QString boxKeyHex;
    QString boxSha256;
    qint64 boxSize = 0; // below 1: not given
    QString boxUrl;
    int stepInt = 0;
    QByteArray deviceKey; // 32 bytes
    // The download's cancel token: consulted only when the worker reports a stop (cancelled: an error; not: a pause).
    std::function<bool()> isTokenCancelled;
    // True while the caller wants the install to stop (paused or cancelled).
    std::function<bool()> isCancelled;
    std::function<void(qint64 received, qint64 total)> onDownloadProgress;
    std::function<void(qint64 done, qint64 total)> onProcessProgress;
    std::function<void(int files, qint64 bytes, qint64 total)> onExtractProgress;
};

struct BoxInstallerOptions {
    QList<QSslCertificate> extraCaCertificates; // trusted beside the default store (the local study service)
    std::chrono::milliseconds stopPoll{300};
    std::chrono::milliseconds exitGrace{5000};
    int decryptWorkers = -1;                // -1: by the processor count
    MediaFileWriter::FileHooks mediaHooks;  // empty: the real file system alone
    RangedDownload::PieceWriter partWriter; // empty: the real write of a received piece (tests inject failures)
    // Runs first on the worker's thread, outside the pipeline; false ends the worker at once without a result, and an
    // exception is a crash (tests).
    std::function<bool()> workerStartHook;
};

// Installs a bank's media archive into <documents>/offline_media/<step>/ in one worker thread per call.
class BoxMediaInstaller {
public:
    // The number of media files written; 0 after a pause. Throws BoxInstallException, InstallCancelled (the
    // install stopped while the cancel token is cancelled) or the error of creating the media folder.
    static QCoro::Task<int> installInIsolate(BoxInstallRequest request, BoxInstallerOptions options = {});

    // Removes every temporary file of the step (part files, box_<step>.bin, box_<step>.tar); never fails.
    static QCoro::Task<> deleteTempArtifacts(int stepInt);

    static QString mediaDirPath(int stepInt);
};
