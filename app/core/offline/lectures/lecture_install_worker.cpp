#include "core/offline/lectures/lecture_install_worker.h"

#include "core/offline/transfer/ranged_download.h"
#include "core/offline/transfer/raw_file.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/offline/lectures/lecture_install_exception.h"
#include "core/offline/lectures/lecture_keystream.h"
#include "core/util/crypto/secure_random.h"
#include "core/util/log.h"

#include <QFile>
#include <QUrl>

#include <cerrno>

LectureInstallWorker::LectureInstallWorker(LectureInstallStart start, WorkerPort<LectureInstallMessage> port)
    : m_start(std::move(start))
    , m_port(std::move(port))
{
}

QString LectureInstallWorker::partPath(const QString &tmpDirPath, qint64 lectureId, int index)
{
    return tmpDirPath + QStringLiteral("/lec_%1_p%2.bin").arg(lectureId).arg(index);
}

QString LectureInstallWorker::bodyPath(const QString &tmpDirPath, qint64 lectureId)
{
    return tmpDirPath + QStringLiteral("/lec_%1.body").arg(lectureId);
}

QString LectureInstallWorker::partialPath(const QString &outPath)
{
    return outPath + QStringLiteral(".partial");
}

void LectureInstallWorker::removeTempFiles(const QString &tmpDirPath, qint64 lectureId)
{
    for (int i = 0; i < kParts; ++i)
        RawFile::removeQuietly(partPath(tmpDirPath, lectureId, i));
    RawFile::removeQuietly(bodyPath(tmpDirPath, lectureId));
}

void LectureInstallWorker::send(LectureInstallMessage::Kind kind, qint64 a, qint64 b)
{
    m_port.send(LectureInstallMessage{kind, a, b});
}

std::optional<qint64> LectureInstallWorker::installCore()
{
    const LectureInstallStart &s = m_start;
    const QString body = bodyPath(s.tmpDirPath, s.lectureId);
    // The plain body never outlives the install, whatever its outcome.
    struct BodyCleanup {
        QString path;
        ~BodyCleanup() { RawFile::removeQuietly(path); }
    } cleanup{body};

    try {
        if (s.bodyLen >= 1) {
            RangedDownload::Setup setup;
            setup.tmpDirPath = s.tmpDirPath;
            setup.url = QUrl(s.r2Url);
            setup.extraCaCertificates = s.extraCaCertificates;
            setup.isCancelled = [this] { return isCancelled(); };
            setup.onDownloadProgress = [this](qint64 done, qint64 total) {
                send(LectureInstallMessage::Kind::Dl, done, total);
            };
            setup.partName = [&s](int, int index) { return partPath(s.tmpDirPath, s.lectureId, index); };
            setup.hashWhileJoining = false;
            setup.writePiece = s.partWriter;
            RangedDownload download(std::move(setup));
            download.downloadParallel(kParts, s.bodyLen, body);
        }
        if (isCancelled())
            return std::nullopt;

        const qint64 length = RawFile::lengthOf(body);
        if (length < 0)
            throw LectureInstallException(QStringLiteral("Download failed: body not saved to disk"));
        if (length != s.bodyLen) {
            removeTempFiles(s.tmpDirPath, s.lectureId);
            throw LectureInstallException(
                QStringLiteral("Download incomplete: got %1 bytes, expected %2").arg(length).arg(s.bodyLen));
        }
        return encryptToDisk(body);
    } catch (const RawFileError &e) {
        if (e.osError() == ENOSPC)
            throw LectureInstallException(LectureInstallException::outOfSpace());
        throw;
    } catch (const BoxInstallException &e) {
        throw LectureInstallException(e.message());
    }
}

std::optional<qint64> LectureInstallWorker::encryptToDisk(const QString &body)
{
    const LectureInstallStart &s = m_start;
    // Written beside the final name and renamed when complete, so a half-written file never carries that name.
    const QString partial = partialPath(s.outPath);
    try {
        RawFile in(body, RawFile::Mode::Read);
        const qint64 bodyLen = in.size();
        const qint64 headerLen = s.header.size();
        const qint64 total = headerLen + bodyLen;

        const CryptoResult<QByteArray> drawn = SecureRandom::bytes(LectureKeystream::kCounterBytes);
        if (!drawn.ok())
            throw std::runtime_error("no secure random bytes for the counter block");
        const QByteArray &counter0 = *drawn;

        RawFile out(partial, RawFile::Mode::Truncate);
        out.write(counter0);
        // One context for header and body: the body continues the header's keystream mid-block.
        LectureKeystream keystream(s.deviceKey, counter0);
        out.write(keystream.apply(s.header));
        send(LectureInstallMessage::Kind::Enc, headerLen, total);

        QByteArray buffer(kChunk, Qt::Uninitialized);
        qint64 position = headerLen;
        qint64 remaining = bodyLen;
        bool cancelled = false;
        while (remaining >= 1) {
            if (isCancelled()) {
                cancelled = true;
                break;
            }
            const qint64 n = in.readFull(buffer.data(), std::min(remaining, kChunk));
            if (n == 0)
                break;
            keystream.apply(buffer.constData(), buffer.data(), n);
            out.write(buffer.constData(), n);
            position += n;
            remaining -= n;
            send(LectureInstallMessage::Kind::Enc, position, total);
        }
        out.close();
        in.close();
        if (cancelled) {
            RawFile::removeQuietly(partial);
            RawFile::removeQuietly(s.outPath);
            return std::nullopt;
        }
        RawFile::replace(QFile::encodeName(partial), QFile::encodeName(s.outPath));
        const qint64 size = RawFile::lengthOf(s.outPath);
        logLine("LEC", QStringLiteral("encrypted lecture -> %1 bytes on disk").arg(size));
        return size;
    } catch (...) {
        RawFile::removeQuietly(partial);
        RawFile::removeQuietly(s.outPath);
        throw;
    }
}
