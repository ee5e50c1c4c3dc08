#include "core/offline/lectures/lecture_installer.h"

#include "core/offline/lectures/lecture_install_exception.h"
#include "core/offline/lectures/lecture_install_worker.h"
#include "core/offline/transfer/raw_file.h"
#include "core/offline/transfer/worker_call.h"
#include "core/storage/app_paths.h"

using namespace Qt::Literals::StringLiterals;

QString LectureInstaller::encryptedFile(qint64 lectureId)
{
    const QString dir = AppPaths::documents() + QStringLiteral("/offline_lectures");
    AppPaths::ensurePrivateDir(dir);
    return dir + QStringLiteral("/%1.enc").arg(lectureId);
}

QCoro::Task<> LectureInstaller::deleteFiles(qint64 lectureId)
{
    RawFile::removeQuietly(encryptedFile(lectureId));
    co_await deleteTempArtifacts(lectureId);
}

QCoro::Task<> LectureInstaller::deleteTempArtifacts(qint64 lectureId)
{
    LectureInstallWorker::removeTempFiles(AppPaths::temp(), lectureId);
    // An encryption pass cut short by a crash leaves its output under the temporary name beside the lecture.
    RawFile::removeQuietly(LectureInstallWorker::partialPath(encryptedFile(lectureId)));
    co_return;
}

QCoro::Task<qint64> LectureInstaller::installInIsolate(LectureInstallRequest request, LectureInstallerOptions options)
{
    LectureInstallStart start;
    start.lectureId = request.lectureId;
    start.r2Url = request.r2Url;
    start.header = request.header;
    start.bodyLen = request.bodyLen;
    start.deviceKey = request.deviceKey;
    start.tmpDirPath = AppPaths::temp();
    start.outPath = encryptedFile(request.lectureId);
    start.extraCaCertificates = options.extraCaCertificates;
    start.partWriter = options.partWriter;

    WorkerCallCore::Setup setup;
    setup.threadName = u"lecture_install_"_s + QString::number(request.lectureId);
    setup.stopPoll = options.cancelPoll;
    setup.wantsStop = request.isCancelled;
    setup.exitGrace = options.exitGrace;
    setup.startHook = options.workerStartHook;
    WorkerPort<LectureInstallMessage>::Handler onMessage = [&request](const LectureInstallMessage &m) {
        switch (m.kind) {
        case LectureInstallMessage::Kind::Dl:
            if (request.onDownloadProgress)
                request.onDownloadProgress(m.a, m.b);
            break;
        case LectureInstallMessage::Kind::Enc:
            if (request.onEncryptProgress)
                request.onEncryptProgress(m.a, m.b);
            break;
        }
    };
    WorkerCall<LectureInstallMessage>::Body body = [start](const WorkerPort<LectureInstallMessage> &port) {
        return LectureInstallWorker(start, port).installCore();
    };

    WorkerCall<LectureInstallMessage> call(std::move(setup), std::move(onMessage));
    co_return co_await call.run<LectureInstallException>(std::move(body));
}
