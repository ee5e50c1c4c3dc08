#include "core/offline/media/box_media_installer.h"

#include "core/offline/media/box_install_worker.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/offline/transfer/install_cancelled.h"
#include "core/offline/transfer/ranged_download.h"
#include "core/offline/transfer/raw_file.h"
#include "core/offline/transfer/worker_call.h"
#include "core/storage/app_paths.h"

#include <QDir>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {
int countRegularFiles(const QString &dir)
{
    return static_cast<int>(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size());
}
} // namespace

QString BoxMediaInstaller::mediaDirPath(int stepInt)
{
    return AppPaths::documents() + QStringLiteral("/offline_media/") + QString::number(stepInt);
}

QCoro::Task<int> BoxMediaInstaller::installInIsolate(BoxInstallRequest request, BoxInstallerOptions options)
{
    const QString tmpDir = AppPaths::temp();
    const QString mediaDir = mediaDirPath(request.stepInt);
    if (!AppPaths::ensurePrivateDir(AppPaths::documents() + QStringLiteral("/offline_media")) ||
        !AppPaths::ensurePrivateDir(mediaDir))
        throw std::runtime_error("cannot create the media folder " + mediaDir.toStdString());

    BoxInstallStart start;
    start.stepInt = request.stepInt;
    start.boxUrl = request.boxUrl;
    start.boxKeyHex = request.boxKeyHex;
    start.boxSha256 = request.boxSha256;
    start.boxSize = request.boxSize;
    start.deviceKey = request.deviceKey;
    start.tmpDirPath = tmpDir;
    start.mediaDirPath = mediaDir;
    start.extraCaCertificates = options.extraCaCertificates;
    start.decryptWorkers = options.decryptWorkers;
    start.mediaHooks = options.mediaHooks;
    start.partWriter = options.partWriter;

    WorkerCallCore::Setup setup;
    setup.threadName = u"box_install_"_s + QString::number(request.stepInt);
    setup.stopPoll = options.stopPoll;
    setup.wantsStop = request.isCancelled;
    setup.exitGrace = options.exitGrace;
    setup.startHook = options.workerStartHook;
    // A stop is a pause unless the download's cancel token is cancelled.
    setup.stopError = [isTokenCancelled = request.isTokenCancelled, url = request.boxUrl]() -> std::exception_ptr {
        if (isTokenCancelled && isTokenCancelled())
            return std::make_exception_ptr(InstallCancelled(url));
        return nullptr;
    };
    // A worker that ended without a result may still have written media.
    setup.resultAfterSilentEnd = [mediaDir]() -> std::optional<qint64> {
        const int count = countRegularFiles(mediaDir);
        if (count < 1)
            return std::nullopt;
        return count;
    };
    WorkerPort<BoxInstallMessage>::Handler onMessage = [&request](const BoxInstallMessage &m) {
        switch (m.kind) {
        case BoxInstallMessage::Kind::Dl:
            if (request.onDownloadProgress)
                request.onDownloadProgress(m.a, m.b);
            break;
        case BoxInstallMessage::Kind::Proc:
            if (request.onProcessProgress)
                request.onProcessProgress(m.a, m.b);
            break;
        case BoxInstallMessage::Kind::Ex:
            if (request.onExtractProgress)
                request.onExtractProgress(static_cast<int>(m.a), m.b, m.c);
            break;
        }
    };
    WorkerCall<BoxInstallMessage>::Body body = [start](const WorkerPort<BoxInstallMessage> &port) {
        const std::optional<int> files = BoxInstallWorker(start, port).installCore();
        return files ? std::optional<qint64>(*files) : std::nullopt;
    };

    WorkerCall<BoxInstallMessage> call(std::move(setup), std::move(onMessage));
    const qint64 files = co_await call.run<BoxInstallException>(std::move(body));
    co_return static_cast<int>(files);
}

QCoro::Task<> BoxMediaInstaller::deleteTempArtifacts(int stepInt)
{
    try {
        const QString tmpDir = AppPaths::temp();
        RangedDownload::purgeParts(tmpDir, stepInt);
        RawFile::removeQuietly(tmpDir + QStringLiteral("/box_%1.bin").arg(stepInt));
        RawFile::removeQuietly(tmpDir + QStringLiteral("/box_%1.tar").arg(stepInt));
    } catch (...) {
    }
    co_return;
}
