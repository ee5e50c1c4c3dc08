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
#include <exception>
#include <stdexcept>

namespace {

// Inflates gzip members into chunks of the plain tar for a sink. An input that ends inside a member is an error; an
// empty input gives an empty output (an archive of exactly 28 bytes carries no ciphertext).
class GzipToSink {
public:
    explicit GzipToSink(TarSink &sink)
        : m_sink(sink)
    {
        if (inflateInit2(&m_zs, 16 + MAX_WBITS) != Z_OK)
            throw std::runtime_error("gzip decoder could not start");
    }
    ~GzipToSink() { inflateEnd(&m_zs); }
    GzipToSink(const GzipToSink &) = delete;
    GzipToSink &operator=(const GzipToSink &) = delete;

    void feed(const char *input, qint64 size)
    {
        m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input));
        m_zs.avail_in = static_cast<uInt>(size);
        while (m_zs.avail_in > 0) {
            if (m_ended) {
                // Another gzip member follows, as gzip -d accepts.
                inflateReset(&m_zs);
                m_ended = false;
            }
            m_started = true;
            if (!m_buffer.bytes || m_buffer.size == BoxArchiveDecryptor::kTarBuffer)
                m_buffer = TarChunk::allocate(BoxArchiveDecryptor::kTarBuffer);
            // Small steps hand the tar on as it comes, so that the writers work while the next step inflates.
            const qint64 step =
                std::min(BoxArchiveDecryptor::kTarChunk, BoxArchiveDecryptor::kTarBuffer - m_buffer.size);
            m_zs.next_out = reinterpret_cast<Bytef *>(m_buffer.data() + m_buffer.size);
            m_zs.avail_out = static_cast<uInt>(step);
            const int rc = inflate(&m_zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw std::runtime_error(std::string("gzip: ") + (m_zs.msg ? m_zs.msg : "invalid compressed data"));
            const qint64 produced = step - m_zs.avail_out;
            if (produced > 0) {
                m_sink.take(m_buffer.view(m_buffer.size, produced));
                m_buffer.size += produced;
            }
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
    TarSink &m_sink;
    TarChunk m_buffer; // what the views handed on share; size: the bytes filled
    z_stream m_zs{};
    bool m_started = false;
    bool m_ended = false;
};

// The archive's bytes across its files, read by position from any thread.
class ArchiveReader {
public:
    explicit ArchiveReader(const BoxArchiveDecryptor::ArchiveFiles &files)
    {
        for (const auto &f : files) {
            m_files.emplace_back(f.path, RawFile::Mode::Read);
            m_starts.push_back(m_size);
            m_size += m_files.back().size();
        }
    }

    qint64 size() const { return m_size; }

    // Up to size bytes from position; fewer only at the end of the archive (or of a file that shrank).
    qint64 readAt(qint64 position, char *buffer, qint64 size) const
    {
        qint64 total = 0;
        for (size_t i = 0; i < m_files.size() && total < size; ++i) {
            const qint64 start = m_starts[i];
            const qint64 end = i + 1 < m_starts.size() ? m_starts[i + 1] : m_size;
            const qint64 at = position + total;
            if (at < start || at >= end)
                continue;
            const qint64 wanted = std::min(size - total, end - at);
            const qint64 n = m_files[i].readFullAt(at - start, buffer + total, wanted);
            total += n;
            if (n < wanted)
                break;
        }
        return total;
    }

private:
    std::vector<RawFile> m_files;
    std::vector<qint64> m_starts;
    qint64 m_size = 0;
};

struct Job {
    QByteArray key;
    QByteArray counter0;
    qint64 cipherLength = 0;
};

// Decrypts bytes in place, the counter of their first block given.
void decryptInPlace(char *bytes, qint64 size, const QByteArray &counter, const QByteArray &key)
{
    CryptoResult<AesCtr> stream = AesCtr::start(key, counter);
    if (!stream.ok()) {
        if (stream.error().kind == CryptoError::Kind::BadKey)
            throw std::runtime_error(stream.error().message.toStdString());
        throw std::runtime_error("AES-256-CTR decryption failed");
    }
    if (!stream->apply(bytes, bytes, size).ok())
        throw std::runtime_error("AES-256-CTR decryption failed");
}

void runSequential(const ArchiveReader &archive, TarSink &sink, const Job &job,
                   const BoxArchiveDecryptor::Progress &progress)
{
    GzipToSink gzip(sink);
    qint64 remaining = job.cipherLength;
    qint64 decrypted = 0;
    quint64 blocks = 0;
    QByteArray chunk(BoxArchiveDecryptor::kSequentialChunk, Qt::Uninitialized);
    while (remaining > 0) {
        const qint64 n = archive.readAt(12 + decrypted, chunk.data(), std::min(remaining, chunk.size()));
        if (n == 0)
            break;
        decryptInPlace(chunk.data(), n, AesCtr::counterAt(job.counter0, blocks), job.key);
        gzip.feed(chunk.constData(), n);
        decrypted += n;
        remaining -= n;
        blocks += static_cast<quint64>((n + 15) / 16);
        if (progress)
            progress(decrypted, job.cipherLength);
    }
    gzip.finish();
}

// One chunk read and decrypted on the pool; failures travel as values, since only the consumer may throw.
struct DecryptedChunk {
    QByteArray bytes;
    std::exception_ptr readError; // the file system's: passed on as it is
    bool failed = false;          // the cipher's: the sequential retry takes over
};

void runParallel(const ArchiveReader &archive, TarSink &sink, const Job &job, int workers,
                 const BoxArchiveDecryptor::Progress &progress)
{
    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    std::deque<QFuture<DecryptedChunk>> queue;
    // The chunk buffers go round: a fresh 2 MiB buffer per chunk costs the kernel more than decrypting it.
    std::vector<QByteArray> spare;
    GzipToSink gzip(sink);
    qint64 queued = 0;
    qint64 decrypted = 0;
    bool finished = false;
    auto fill = [&] {
        while (static_cast<int>(queue.size()) < workers && queued < job.cipherLength) {
            const qint64 n = std::min(job.cipherLength - queued, BoxArchiveDecryptor::kParallelChunk);
            const qint64 position = 12 + queued;
            const QByteArray counter = AesCtr::counterAt(job.counter0, static_cast<quint64>(queued / 16));
            queued += n;
            QByteArray buffer;
            if (!spare.empty()) {
                buffer = std::move(spare.back());
                spare.pop_back();
            }
            queue.push_back(QtConcurrent::run(
                &pool, [&archive, position, n, counter, key = job.key, buffer = std::move(buffer)]() mutable {
                    DecryptedChunk out;
                    out.bytes = std::move(buffer);
                    try {
                        out.bytes.resize(n);
                        out.bytes.resize(archive.readAt(position, out.bytes.data(), n));
                    } catch (...) {
                        out.readError = std::current_exception();
                        return out;
                    }
                    try {
                        decryptInPlace(out.bytes.data(), out.bytes.size(), counter, key);
                    } catch (...) {
                        out.failed = true;
                    }
                    return out;
                }));
        }
    };
    try {
        fill();
        while (!queue.empty() && !finished) {
            QFuture<DecryptedChunk> oldest = queue.front();
            queue.pop_front();
            DecryptedChunk chunk = oldest.takeResult();
            if (chunk.readError)
                std::rethrow_exception(chunk.readError);
            if (chunk.failed)
                throw std::runtime_error("chunk decryption failed");
            // An empty or short read marks the end of the ciphertext.
            finished = chunk.bytes.size() < BoxArchiveDecryptor::kParallelChunk;
            if (chunk.bytes.isEmpty())
                break;
            gzip.feed(chunk.bytes.constData(), chunk.bytes.size());
            decrypted += chunk.bytes.size();
            if (progress)
                progress(decrypted, job.cipherLength);
            spare.push_back(std::move(chunk.bytes));
            fill();
        }
        for (auto &f : queue)
            f.waitForFinished();
        queue.clear();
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

// The plain tar into a file; starting again truncates it.
class TarFileSink : public TarSink {
public:
    explicit TarFileSink(QString path)
        : m_path(std::move(path))
        , m_file(m_path, RawFile::Mode::Truncate)
    {
    }
    void take(TarChunk chunk) override { m_file.write(chunk.data(), chunk.size); }
    void restart() override
    {
        try {
            m_file.close();
        } catch (const RawFileError &) {
        }
        RawFile::removeQuietly(m_path);
        m_file = RawFile(m_path, RawFile::Mode::Truncate);
    }
    void close() { m_file.close(); }

private:
    QString m_path;
    RawFile m_file;
};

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

void BoxArchiveDecryptor::decryptAndInflate(const ArchiveFiles &files, const QString &boxKeyHex,
                                            const Progress &progress, TarSink &sink, int workers)
{
    try {
        const ArchiveReader archive(files);
        const qint64 n = archive.size();
        if (n < kMinArchive)
            throw BoxInstallException(QStringLiteral("box too small (%1 bytes)").arg(n));
        QByteArray iv(12, '\0');
        archive.readAt(0, iv.data(), 12);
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
                runParallel(archive, sink, job, workers, progress);
                return;
            } catch (const RawFileError &) {
                throw;
            } catch (const BoxInstallException &) {
                throw;
            } catch (const std::exception &e) {
                logLine("BOX", QStringLiteral("parallel decrypt failed (%1) - retrying sequential")
                                   .arg(QString::fromStdString(e.what())));
                sink.restart();
            }
        }
        runSequential(archive, sink, job, progress);
    } catch (const RawFileError &e) {
        rethrowMapped(e);
    }
}

void BoxArchiveDecryptor::decryptAndInflate(const QString &archivePath, const QString &tarPath,
                                            const QString &boxKeyHex, const Progress &progress, int workers)
{
    try {
        const ArchiveFiles files{RangedDownload::PartFile{archivePath, RawFile::lengthOf(archivePath)}};
        // The archive is opened first: a missing one fails before the tar is made.
        RawFile(archivePath, RawFile::Mode::Read).close();
        TarFileSink tar(tarPath);
        decryptAndInflate(files, boxKeyHex, progress, tar, workers);
        tar.close();
    } catch (const RawFileError &e) {
        rethrowMapped(e);
    }
}
