#include "core/offline/media/box_archive_decryptor.h"

#include "core/offline/transfer/box_install_exception.h"
#include "core/offline/transfer/raw_file.h"
#include "core/util/crypto/aes_ctr.h"
#include "core/util/log.h"

#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <zlib.h>

#include <cerrno>
#include <deque>
#include <stdexcept>

namespace {

// Streams gzip members into a file. An input that ends inside a member is an error; an empty input gives an empty
// output (an archive of exactly 28 bytes carries no ciphertext).
class GzipToFile {
public:
    explicit GzipToFile(RawFile &out)
        : m_out(out)
        , m_buffer(256 * 1024, Qt::Uninitialized)
    {
        if (inflateInit2(&m_zs, 16 + MAX_WBITS) != Z_OK)
            throw std::runtime_error("gzip decoder could not start");
    }
    ~GzipToFile() { inflateEnd(&m_zs); }
    GzipToFile(const GzipToFile &) = delete;
    GzipToFile &operator=(const GzipToFile &) = delete;

    void feed(const QByteArray &input)
    {
        m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        m_zs.avail_in = static_cast<uInt>(input.size());
        while (m_zs.avail_in > 0) {
            if (m_ended) {
                // Another gzip member follows, as gzip -d accepts.
                inflateReset(&m_zs);
                m_ended = false;
            }
            m_started = true;
            m_zs.next_out = reinterpret_cast<Bytef *>(m_buffer.data());
            m_zs.avail_out = static_cast<uInt>(m_buffer.size());
            const int rc = inflate(&m_zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw std::runtime_error(std::string("gzip: ") + (m_zs.msg ? m_zs.msg : "invalid compressed data"));
            m_out.write(m_buffer.constData(), m_buffer.size() - m_zs.avail_out);
            if (rc == Z_STREAM_END)
                m_ended = true;
            else if (rc == Z_BUF_ERROR && m_zs.avail_in > 0 && m_zs.avail_out > 0)
                throw std::runtime_error("gzip: decoder made no progress");
        }
    }

    void finish()
    {
        if (m_started && !m_ended)
            throw std::runtime_error("gzip: unexpected end of compressed data");
    }

private:
    RawFile &m_out;
    QByteArray m_buffer;
    z_stream m_zs{};
    bool m_started = false;
    bool m_ended = false;
};

struct Job {
    QByteArray key;
    QByteArray counter0;
    qint64 cipherLength = 0;
};

void runSequential(RawFile &archive, RawFile &tar, const Job &job, const BoxArchiveDecryptor::Progress &progress)
{
    GzipToFile gzip(tar);
    archive.seek(12);
    qint64 remaining = job.cipherLength;
    qint64 decrypted = 0;
    quint64 blocks = 0;
    QByteArray chunk;
    while (remaining > 0) {
        chunk.resize(std::min(remaining, BoxArchiveDecryptor::kSequentialChunk));
        const qint64 n = archive.readFull(chunk.data(), chunk.size());
        if (n == 0)
            break;
        chunk.resize(n);
        const QByteArray counter = AesCtr::counterAt(job.counter0, blocks);
        gzip.feed(BoxArchiveDecryptor::decryptChunk(chunk, counter, job.key));
        decrypted += n;
        remaining -= n;
        blocks += static_cast<quint64>((n + 15) / 16);
        if (progress)
            progress(decrypted, job.cipherLength);
    }
    gzip.finish();
}

void runParallel(RawFile &archive, RawFile &tar, const Job &job, int workers,
                 const BoxArchiveDecryptor::Progress &progress)
{
    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    std::deque<QFuture<QByteArray>> queue;
    GzipToFile gzip(tar);
    archive.seek(12);
    qint64 remaining = job.cipherLength;
    qint64 decrypted = 0;
    quint64 blocks = 0;
    bool finished = false;
    auto fill = [&] {
        while (static_cast<int>(queue.size()) < workers && remaining > 0 && !finished) {
            QByteArray chunk(std::min(remaining, BoxArchiveDecryptor::kParallelChunk), Qt::Uninitialized);
            const qint64 n = archive.readFull(chunk.data(), chunk.size());
            if (n == 0) {
                finished = true;
                break;
            }
            chunk.resize(n);
            const QByteArray counter = AesCtr::counterAt(job.counter0, blocks);
            blocks += static_cast<quint64>((n + 15) / 16);
            remaining -= n;
            queue.push_back(QtConcurrent::run(&pool, [chunk, counter, key = job.key]() -> QByteArray {
                try {
                    return BoxArchiveDecryptor::decryptChunk(chunk, counter, key);
                } catch (...) {
                    return {}; // a null result marks the failure; chunks are never empty
                }
            }));
        }
    };
    try {
        fill();
        while (!queue.empty()) {
            QFuture<QByteArray> oldest = queue.front();
            queue.pop_front();
            const QByteArray plain = oldest.result();
            if (plain.isNull())
                throw std::runtime_error("chunk decryption failed");
            gzip.feed(plain);
            decrypted += plain.size();
            if (progress)
                progress(decrypted, job.cipherLength);
            fill();
        }
        gzip.finish();
    } catch (...) {
        for (auto &f : queue)
            f.waitForFinished();
        throw;
    }
}

[[noreturn]] void rethrowMapped(const RawFileError &e)
{
    if (e.osError() == ENOSPC)
        throw BoxInstallException(BoxInstallException::unpackOutOfSpace());
    throw e;
}

} // namespace

QByteArray BoxArchiveDecryptor::hexToBytes(const QString &hex)
{
    if (hex.size() % 2 != 0)
        throw BoxInstallException(QStringLiteral("bad box key length"));
    auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(hex.size() / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex.at(i));
        const int lo = digit(hex.at(i + 1));
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("Invalid radix-16 number in box key");
        out.append(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

QByteArray BoxArchiveDecryptor::initialCounter(const QByteArray &iv)
{
    return iv.left(12) + QByteArray("\x00\x00\x00\x02", 4);
}

QByteArray BoxArchiveDecryptor::decryptChunk(const QByteArray &chunk, const QByteArray &counterBlock,
                                             const QByteArray &key)
{
    CryptoResult<QByteArray> plain = AesCtr::apply(key, counterBlock, 0, chunk);
    if (plain.ok())
        return std::move(plain).value();
    if (plain.error().kind == CryptoError::Kind::BadKey)
        throw std::runtime_error(plain.error().message.toStdString());
    throw std::runtime_error("AES-256-CTR decryption failed");
}

int BoxArchiveDecryptor::decryptWorkers(int processors)
{
    if (processors <= 2)
        return 1;
    return std::clamp(processors - 1, 2, 6);
}

void BoxArchiveDecryptor::decryptAndInflate(const QString &archivePath, const QString &tarPath,
                                            const QString &boxKeyHex, const Progress &progress, int workers)
{
    try {
        RawFile archive(archivePath, RawFile::Mode::Read);
        const qint64 n = archive.size();
        if (n < kMinArchive)
            throw BoxInstallException(QStringLiteral("box too small (%1 bytes)").arg(n));
        QByteArray iv(12, '\0');
        archive.readFull(iv.data(), 12);
        Job job;
        job.counter0 = initialCounter(iv);
        job.key = hexToBytes(boxKeyHex);
        if (job.key.size() != 32)
            throw std::runtime_error("Invalid key length: AES-256 needs 32 bytes, got " +
                                     std::to_string(job.key.size()));
        job.cipherLength = n - kMinArchive;
        if (workers < 0)
            workers = decryptWorkers(QThread::idealThreadCount());

        if (workers >= 2) {
            try {
                RawFile tar(tarPath, RawFile::Mode::Truncate);
                runParallel(archive, tar, job, workers, progress);
                tar.close();
                return;
            } catch (const RawFileError &) {
                throw;
            } catch (const BoxInstallException &) {
                throw;
            } catch (const std::exception &e) {
                logLine("BOX", QStringLiteral("parallel decrypt failed (%1) - retrying sequential")
                                   .arg(QString::fromStdString(e.what())));
                RawFile::removeQuietly(tarPath);
            }
        }
        RawFile tar(tarPath, RawFile::Mode::Truncate);
        runSequential(archive, tar, job, progress);
        tar.close();
    } catch (const RawFileError &e) {
        rethrowMapped(e);
    }
}
