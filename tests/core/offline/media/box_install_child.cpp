// The archive install that the kill test runs as a process of its own. Arguments: the application root, the test
// root's certificate file, the archive's address, key, digest and size, the step, the device key in hex and a pause
// in milliseconds before each write of a media file (so that the test can kill it half-way). It prints "decrypting"
// at the first decryption report and "done <files>" at the end.
#include "core/offline/media/box_media_installer.h"
#include "core/storage/app_paths.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QThread>

#include <QCoroTask>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 9)
        return 2;
    AppPaths::setRootForTesting(args.at(0));
    BoxInstallRequest request;
    request.boxUrl = args.at(2);
    request.boxKeyHex = args.at(3);
    request.boxSha256 = args.at(4);
    request.boxSize = args.at(5).toLongLong();
    request.stepInt = args.at(6).toInt();
    request.deviceKey = QByteArray::fromHex(args.at(7).toLatin1());
    request.isCancelled = [] { return false; };
    request.isTokenCancelled = [] { return false; };
    bool decrypting = false;
    const qint64 size = request.boxSize;
    request.onProcessProgress = [&decrypting, size](qint64 done, qint64) {
        if (!decrypting && done > size) {
            decrypting = true;
            std::printf("decrypting\n");
            std::fflush(stdout);
        }
    };
    BoxInstallerOptions options;
    options.extraCaCertificates = QSslCertificate::fromPath(args.at(1));
    const unsigned long pauseMs = args.at(8).toULong();
    options.mediaHooks.write = [pauseMs](const QByteArray &, qint64) { QThread::msleep(pauseMs); };
    try {
        const int files = QCoro::waitFor(BoxMediaInstaller::installInIsolate(std::move(request), options));
        std::printf("done %d\n", files);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "install failed: %s\n", e.what());
        return 1;
    }
}
