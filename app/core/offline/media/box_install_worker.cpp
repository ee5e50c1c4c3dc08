#include "core/offline/media/box_install_worker.h"

#include "core/offline/media/box_archive_decryptor.h"
#include "core/offline/transfer/ranged_download.h"
#include "core/offline/transfer/raw_file.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/util/log.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cerrno>

namespace {
QString rate(qint64 bytes, qint64 ms)
{
    if (ms <= 0)
        return QStringLiteral("-");
    return QString::number(double(bytes) / 1048576.0 / (double(ms) / 1000.0), 'f', 1) + QStringLiteral(" MB/s");
}
} // namespace

BoxInstallWorker::BoxInstallWorker(BoxInstallStart start, WorkerPort<BoxInstallMessage> port)
    : m_start(std::move(start))
    , m_port(std::move(port))
{
}

void BoxInstallWorker::send(BoxInstallMessage::Kind kind, qint64 a, qint64 b, qint64 c)
{
    m_port.send(BoxInstallMessage{kind, a, b, c});
}

std::optional<int> BoxInstallWorker::installCore()
{
    const BoxInstallStart &s = m_start;
    const QString bin = s.tmpDirPath + QStringLiteral("/box_%1.bin").arg(s.stepInt);
    const QString tar = s.tmpDirPath + QStringLiteral("/box_%1.tar").arg(s.stepInt);
    struct Cleanup {
        QString bin, tar;
        ~Cleanup()
        {
            RawFile::removeQuietly(bin);
            RawFile::removeQuietly(tar);
        }
    } cleanup{bin, tar};

    const qint64 boxSizeForJoin = s.boxSize;
    RangedDownload download(RangedDownload::Setup{
        s.tmpDirPath,
        s.stepInt,
        QUrl(s.boxUrl),
        s.extraCaCertificates,
        [this] { return stopRequested(); },
        [this](qint64 received, qint64 total) { send(BoxInstallMessage::Kind::Dl, received, total); },
        [this, boxSizeForJoin](qint64 joined, qint64) {
            send(BoxInstallMessage::Kind::Proc, joined, std::max<qint64>(2 * boxSizeForJoin, 1));
        },
        {},
        true,
        s.partWriter,
    });
    std::optional<QString> digest;
    try {
        digest = download.run(s.boxSize, bin);
    } catch (const RawFileError &e) {
        // The system's text names a local path; a full disk gets the text the download service reports as such.
        if (e.osError() == ENOSPC)
            throw BoxInstallException(BoxInstallException::downloadOutOfSpace());
        throw;
    }
    if (stopRequested())
        return std::nullopt;

    const qint64 length = RawFile::lengthOf(bin);
    if (length < 0)
        throw BoxInstallException(QStringLiteral("Download failed: file not saved to disk"));
    if (s.boxSize >= 1 && length != s.boxSize)
        throw BoxInstallException(
            QStringLiteral("Download incomplete: got %1 bytes, expected %2").arg(length).arg(s.boxSize));

    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    const qint64 t = std::max<qint64>(2 * length, 1);
    const bool digestDuringAssembly = digest.has_value();
    if (digest) {
        send(BoxInstallMessage::Kind::Proc, length, t);
    } else {
        digest = RangedDownload::sha256OfFile(
            bin, [this, t](qint64 read, qint64) { send(BoxInstallMessage::Kind::Proc, read, t); });
    }
    if (digest->toLower() != s.boxSha256.toLower()) {
        RawFile::removeQuietly(bin);
        RangedDownload::purgeParts(s.tmpDirPath, s.stepInt);
        throw BoxInstallException(QStringLiteral("SHA-256 mismatch (got %1, expected %2)").arg(*digest, s.boxSha256));
    }
    const qint64 shaMs = step.elapsed();
    if (stopRequested())
        return std::nullopt;

    step.restart();
    BoxArchiveDecryptor::decryptAndInflate(
        bin, tar, s.boxKeyHex,
        [this, length, t](qint64 decrypted, qint64) { send(BoxInstallMessage::Kind::Proc, length + decrypted, t); },
        s.decryptWorkers);
    const qint64 decryptMs = step.elapsed();
    RawFile::removeQuietly(bin);
    if (stopRequested())
        return std::nullopt;

    step.restart();
    MediaFileWriter::Options writerOptions;
    writerOptions.sink = s.mediaSink;
    MediaFileWriter writer(s.deviceKey, s.mediaDirPath, writerOptions);
    const int files = writer.extract(tar, [this](int written, qint64 position, qint64 tarLength) {
        send(BoxInstallMessage::Kind::Ex, written, position, tarLength);
    });
    const qint64 reencryptMs = step.elapsed();
    if (stopRequested())
        return std::nullopt;

    logLine("BOX", QStringLiteral("install timings for step %1: sha %2ms (%3), decrypt+gunzip %4ms (%5), reencrypt "
                                  "%6ms (%7 files), total %8ms")
                       .arg(s.stepInt)
                       .arg(shaMs)
                       .arg(digestDuringAssembly ? QStringLiteral("during assembly") : rate(length, shaMs))
                       .arg(decryptMs)
                       .arg(rate(length, decryptMs))
                       .arg(reencryptMs)
                       .arg(files)
                       .arg(total.elapsed()));
    return files;
}
