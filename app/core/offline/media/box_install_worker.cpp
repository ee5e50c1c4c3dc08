#include "core/offline/media/box_install_worker.h"

#include "core/offline/media/box_archive_decryptor.h"
#include "core/offline/transfer/ranged_download.h"
#include "core/offline/transfer/raw_file.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/util/log.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cerrno>
#include <utility>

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
    // Once the ranges are all in, the part files are the archive: they go at every end, as the archive file does.
    struct Cleanup {
        QString bin, tar;
        BoxArchiveDecryptor::ArchiveFiles parts;
        void removeParts()
        {
            for (const auto &p : std::exchange(parts, {}))
                RawFile::removeQuietly(p.path);
        }
        ~Cleanup()
        {
            RawFile::removeQuietly(bin);
            RawFile::removeQuietly(tar);
            removeParts();
        }
    } cleanup{bin, tar, {}};

    RangedDownload download(RangedDownload::Setup{
        s.tmpDirPath,
        s.stepInt,
        QUrl(s.boxUrl),
        s.extraCaCertificates,
        [this] { return stopRequested(); },
        [this](qint64 received, qint64 total) { send(BoxInstallMessage::Kind::Dl, received, total); },
        {},
        {},
        false,
        s.partWriter,
    });
    BoxArchiveDecryptor::ArchiveFiles archive;
    qint64 length = -1;
    try {
        if (s.boxSize < 1) {
            download.downloadSingle(s.boxSize, bin);
        } else if (const std::optional<int> width = download.fetchParts(s.boxSize, bin)) {
            archive = download.partFiles(*width, s.boxSize);
            cleanup.parts = archive;
            length = 0;
            for (const auto &p : archive)
                length += p.length;
            send(BoxInstallMessage::Kind::Dl, s.boxSize, s.boxSize);
            if (length != s.boxSize)
                logLine("BOX", QStringLiteral("assembled %1 of %2 bytes - not hashing").arg(length).arg(s.boxSize));
        }
    } catch (const RawFileError &e) {
        // The system's text names a local path; a full disk gets the text the download service reports as such.
        if (e.osError() == ENOSPC)
            throw BoxInstallException(BoxInstallException::downloadOutOfSpace());
        throw;
    }
    if (stopRequested())
        return std::nullopt;

    if (s.boxSize < 1) {
        length = RawFile::lengthOf(bin);
        if (length < 0)
            throw BoxInstallException(QStringLiteral("Download failed: file not saved to disk"));
        archive = {RangedDownload::PartFile{bin, length}};
    } else if (length != s.boxSize) {
        throw BoxInstallException(QStringLiteral("Download incomplete: got %1 bytes, expected %2")
                                      .arg(std::max<qint64>(length, 0))
                                      .arg(s.boxSize));
    }

    // The digest over the archive where the download left it, compared before a byte of it is decrypted.
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    const qint64 t = std::max<qint64>(2 * length, 1);
    const QString digest = RangedDownload::sha256OfFiles(
        archive, [this, t](qint64 read, qint64) { send(BoxInstallMessage::Kind::Proc, read, t); });
    if (digest.toLower() != s.boxSha256.toLower()) {
        RawFile::removeQuietly(bin);
        RangedDownload::purgeParts(s.tmpDirPath, s.stepInt);
        throw BoxInstallException(QStringLiteral("SHA-256 mismatch (got %1, expected %2)").arg(digest, s.boxSha256));
    }
    const qint64 shaMs = step.elapsed();
    if (stopRequested())
        return std::nullopt;

    // Decryption, inflation and the media files in one pass: the plain tar streams from the decryptor into the
    // writer and is never stored. The extraction's report comes once the tar has ended, with its length, after the
    // last decryption report, so that the three stages reach the caller in order.
    step.restart();
    MediaFileWriter::Options writerOptions;
    writerOptions.hooks = s.mediaHooks;
    MediaFileWriter writer(s.deviceKey, s.mediaDirPath, writerOptions);
    writer.begin([this](int written, qint64 position, qint64 tarLength) {
        send(BoxInstallMessage::Kind::Ex, written, position, tarLength);
    });
    BoxArchiveDecryptor::decryptAndInflate(
        archive, s.boxKeyHex,
        [this, length, t](qint64 decrypted, qint64) { send(BoxInstallMessage::Kind::Proc, length + decrypted, t); },
        writer, s.decryptWorkers);
    const qint64 decryptMs = step.elapsed();
    RawFile::removeQuietly(bin);
    cleanup.removeParts();
    const int files = writer.finish();
    // What the writing lanes still had to do once the last byte was decrypted and inflated.
    const qint64 reencryptMs = step.elapsed() - decryptMs;
    if (stopRequested())
        return std::nullopt;

    logLine("BOX", QStringLiteral("install timings for step %1: sha %2ms (%3), decrypt+gunzip %4ms (%5), reencrypt "
                                  "%6ms (%7 files), total %8ms")
                       .arg(s.stepInt)
                       .arg(shaMs)
                       .arg(rate(length, shaMs))
                       .arg(decryptMs)
                       .arg(rate(length, decryptMs))
                       .arg(reencryptMs)
                       .arg(files)
                       .arg(total.elapsed()));
    return files;
}
