#include "core/offline/transfer/ranged_download.h"

#include "core/offline/transfer/raw_file.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/util/crypto/sha256.h"
#include "core/util/log.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <memory>
#include <stdexcept>

namespace {
constexpr int kWidths[] = {12, 6};
constexpr std::chrono::milliseconds kStopPoll{300};

// Lower-case hex of the digest; this runs on an install worker's thread, where a failure is an exception.
QString hexOf(Sha256 &digest)
{
    const CryptoResult<QByteArray> bytes = digest.finish();
    if (!bytes.ok())
        throw std::runtime_error(bytes.error().message.toStdString());
    return QString::fromLatin1(bytes->toHex());
}

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
} // namespace

// One request in flight: a range into a part file, or the whole archive into its file.
struct RangedDownload::Part {
    QString path;
    bool ranged = true;
    qint64 start = 0; // first byte of the range asked for
    qint64 last = 0;  // last byte of the range asked for
    bool append = false;
    QNetworkReply *reply = nullptr;
    bool accepted = false; // the answer was checked and its body may be written
    bool stopped = false;
    qint64 total = 0; // single download: the total reported
    std::optional<RawFile> file;
    QString failure;
    int osError = 0; // the file system's errno behind failure; 0: not a file-system failure
    bool rangeRefused = false;
    std::unique_ptr<QNetworkAccessManager> client;
};

namespace {
constexpr qint64 kReplyBuffer = 1024 * 1024;

std::unique_ptr<QNetworkAccessManager> plainClient()
{
    auto client = std::make_unique<QNetworkAccessManager>();
    // Cookies never travel with the archive requests.
    client->setCookieJar(nullptr);
    client->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return client;
}
} // namespace

RangedDownload::RangedDownload(Setup setup)
    : m_setup(std::move(setup))
{
}

RangedDownload::~RangedDownload() = default;

QNetworkRequest RangedDownload::request() const
{
    if (m_setup.url.scheme() != QLatin1String("https"))
        throw BoxInstallException(QStringLiteral("Download refused: the download address is not https"));
    QNetworkRequest req(m_setup.url);
    // Without this QNAM would ask for gzip and inflate behind our back, which breaks every byte offset.
    req.setRawHeader("Accept-Encoding", "identity");
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!m_setup.extraCaCertificates.isEmpty())
        ssl.addCaCertificates(m_setup.extraCaCertificates);
    req.setSslConfiguration(ssl);
    return req;
}

void RangedDownload::runUntilFinished(QList<Part *> parts)
{
    QEventLoop loop;
    int active = 0;
    auto stopAll = [&parts] {
        for (Part *p : parts) {
            if (p->reply && p->reply->isRunning()) {
                p->stopped = true;
                p->reply->abort();
            }
        }
    };
    auto accept = [](Part *p) {
        const int status = statusOf(p->reply);
        if (p->ranged) {
            static const QRegularExpression contentRange(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
            const auto m = contentRange.match(QString::fromLatin1(p->reply->rawHeader("Content-Range")).trimmed());
            const bool exact = status == 206 && m.hasMatch() && m.captured(1).toLongLong() == p->start &&
                               m.captured(2).toLongLong() == p->last;
            if (!exact) {
                p->failure = QStringLiteral("Download HTTP %1 (range not honored)").arg(status);
                p->rangeRefused = true;
                return false;
            }
        } else if (status < 200 || status > 299) {
            p->failure = QStringLiteral("Download HTTP %1").arg(status);
            return false;
        }
        p->file.emplace(p->path, p->append ? RawFile::Mode::Append : RawFile::Mode::Truncate);
        p->accepted = true;
        return true;
    };
    auto onData = [this, accept](Part *p) {
        try {
            if (!p->failure.isEmpty() || p->stopped)
                return;
            if (!p->accepted && !accept(p)) {
                p->reply->abort();
                return;
            }
            if (m_setup.isCancelled && m_setup.isCancelled()) {
                p->stopped = true;
                p->reply->abort();
                return;
            }
            const QByteArray data = p->reply->readAll();
            if (data.isEmpty())
                return;
            if (m_setup.writePiece)
                m_setup.writePiece(*p->file, data);
            else
                p->file->write(data);
            m_received += data.size();
            if (m_received - m_lastReported >= kProgressStep) {
                m_lastReported = m_received;
                if (m_setup.onDownloadProgress)
                    m_setup.onDownloadProgress(m_received, p->ranged ? 0 : p->total);
            }
        } catch (const RawFileError &e) {
            p->failure = QString::fromStdString(e.what());
            p->osError = e.osError();
            p->reply->abort();
        } catch (const std::exception &e) {
            p->failure = QString::fromStdString(e.what());
            p->reply->abort();
        }
    };
    for (Part *p : parts) {
        QNetworkRequest req = request();
        if (p->ranged)
            req.setRawHeader("range", "bytes=" + QByteArray::number(p->start) + '-' + QByteArray::number(p->last));
        p->client = plainClient();
        p->reply = p->client->get(req);
        // Each client receives on a thread of its own: a bounded buffer makes a fast connection wait for the disk
        // instead of piling the archive up in memory.
        p->reply->setReadBufferSize(kReplyBuffer);
        ++active;
        QObject::connect(p->reply, &QNetworkReply::readyRead, &loop, [p, onData] { onData(p); });
        QObject::connect(p->reply, &QNetworkReply::finished, &loop, [&, p] {
            try {
                if (p->failure.isEmpty() && !p->stopped) {
                    if (!p->accepted && p->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                        if (accept(p))
                            onData(p);
                    } else if (p->accepted) {
                        onData(p);
                    }
                    if (p->failure.isEmpty() && p->reply->error() != QNetworkReply::NoError && !p->stopped)
                        p->failure = p->reply->errorString();
                }
                if (p->file)
                    p->file->close();
            } catch (const RawFileError &e) {
                if (p->failure.isEmpty()) {
                    p->failure = QString::fromStdString(e.what());
                    p->osError = e.osError();
                }
            } catch (const std::exception &e) {
                if (p->failure.isEmpty())
                    p->failure = QString::fromStdString(e.what());
            }
            p->file.reset();
            if (--active == 0)
                loop.quit();
        });
    }
    // The stop flag is also read while a connection is silent, so that a stalled server cannot hold a pause.
    QTimer poll;
    poll.setInterval(kStopPoll);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (m_setup.isCancelled && m_setup.isCancelled())
            stopAll();
    });
    poll.start();
    if (active > 0)
        loop.exec();
    // A reply belongs to its client; both go now that the loop no longer delivers their signals.
    for (Part *p : parts) {
        delete p->reply;
        p->reply = nullptr;
        p->client.reset();
    }
}

void RangedDownload::throwFailure(const Part &part)
{
    if (part.osError != 0)
        throw RawFileError(part.osError, part.failure);
    if (part.rangeRefused || part.failure.startsWith(QLatin1String("Download HTTP")))
        throw BoxInstallException(part.failure);
    throw std::runtime_error(part.failure.toStdString());
}

void RangedDownload::downloadSingle(qint64 fileSize, const QString &file)
{
    Part part;
    part.path = file;
    part.ranged = false;
    part.total = fileSize;
    m_received = 0;
    m_lastReported = 0;
    // The total is known only once the answer's headers are in.
    Report report = m_setup.onDownloadProgress;
    m_setup.onDownloadProgress = [&part, report, fileSize](qint64 received, qint64) {
        const qint64 length = part.reply ? part.reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() : 0;
        part.total = length >= 1 ? length : fileSize;
        if (report)
            report(received, part.total);
    };
    try {
        runUntilFinished({&part});
    } catch (...) {
        m_setup.onDownloadProgress = report;
        throw;
    }
    m_setup.onDownloadProgress = report;
    if (!part.failure.isEmpty())
        throwFailure(part);
    if (part.stopped)
        return;
    if (!part.accepted)
        RawFile(file, RawFile::Mode::Truncate).close();
    if (report)
        report(m_received, part.total > 0 ? part.total : m_received);
}

bool RangedDownload::fetch(int width, qint64 fileSize)
{
    const qint64 c = (fileSize + width - 1) / width;
    qint64 resumed = 0;
    for (int i = 0; i < width; ++i) {
        const qint64 start = i * c;
        if (start >= fileSize)
            break;
        const qint64 expected = std::min(start + c, fileSize) - start;
        const qint64 have = RawFile::lengthOf(partFile(width, i));
        if (have > 0)
            resumed += std::min(expected, have);
    }
    m_received = resumed;
    m_lastReported = resumed;
    const Report report = m_setup.onDownloadProgress;
    if (resumed > 0 && report)
        report(resumed, fileSize);
    m_setup.onDownloadProgress = [report, fileSize](qint64 received, qint64) {
        if (report)
            report(received, fileSize);
    };

    std::vector<std::unique_ptr<Part>> parts;
    QList<Part *> toFetch;
    for (int i = 0; i < width; ++i) {
        const qint64 start = i * c;
        if (start >= fileSize)
            break;
        const qint64 end = std::min(start + c, fileSize);
        const qint64 expected = end - start;
        const QString path = partFile(width, i);
        qint64 have = RawFile::lengthOf(path);
        if (have == expected)
            continue;
        if (have > expected) {
            RawFile::removeQuietly(path);
            have = 0;
        }
        auto part = std::make_unique<Part>();
        part->path = path;
        part->start = start + std::max<qint64>(have, 0);
        part->last = end - 1;
        part->append = have > 0;
        toFetch.append(part.get());
        parts.push_back(std::move(part));
    }
    try {
        runUntilFinished(toFetch);
    } catch (...) {
        m_setup.onDownloadProgress = report;
        throw;
    }
    m_setup.onDownloadProgress = report;
    for (const auto &p : parts) {
        if (!p->failure.isEmpty())
            throwFailure(*p);
    }
    return !(m_setup.isCancelled && m_setup.isCancelled());
}

std::optional<QString> RangedDownload::downloadParallel(int width, qint64 fileSize, const QString &file)
{
    if (!fetch(width, fileSize))
        return std::nullopt;
    const qint64 c = (fileSize + width - 1) / width;
    const Report report = m_setup.onDownloadProgress;
    Sha256 digest;
    qint64 joined = 0;
    qint64 lastJoinReport = 0;
    {
        RawFile out(file, RawFile::Mode::Truncate);
        QByteArray buffer(kProgressStep, Qt::Uninitialized);
        for (int i = 0; i < width && i * c < fileSize; ++i) {
            const QString path = partFile(width, i);
            if (!RawFile::exists(path))
                continue;
            {
                RawFile in(path, RawFile::Mode::Read);
                while (const qint64 n = in.readFull(buffer.data(), buffer.size())) {
                    if (m_setup.hashWhileJoining)
                        digest.update(buffer.constData(), n);
                    out.write(buffer.constData(), n);
                    joined += n;
                    if (joined - lastJoinReport >= kProgressStep) {
                        lastJoinReport = joined;
                        if (m_setup.onJoinProgress)
                            m_setup.onJoinProgress(joined, fileSize);
                    }
                }
            }
            RawFile::removeQuietly(path);
        }
        out.close();
    }
    if (report)
        report(fileSize, fileSize);
    if (joined != fileSize) {
        logLine("BOX", QStringLiteral("assembled %1 of %2 bytes - not hashing").arg(joined).arg(fileSize));
        return std::nullopt;
    }
    return hexOf(digest);
}

std::optional<int> RangedDownload::existingPartWidth() const
{
    for (int width : kWidths) {
        for (int i = 0; i < width; ++i) {
            if (RawFile::exists(partFile(width, i)))
                return width;
        }
    }
    return std::nullopt;
}

std::optional<int> RangedDownload::fetchParts(qint64 fileSize, const QString &staleFile)
{
    const auto existing = existingPartWidth();
    const int width = existing.value_or(12);
    if (existing)
        logLine("BOX", QStringLiteral("resuming an existing %1-way download").arg(width));
    try {
        if (!fetch(width, fileSize))
            return std::nullopt;
        return width;
    } catch (const std::exception &e) {
        const QString text = QString::fromStdString(e.what());
        const bool stopped = m_setup.isCancelled && m_setup.isCancelled();
        if (!BoxInstallException::isRangeRefused(text) || stopped || width == 6)
            throw;
        logLine("BOX", QStringLiteral("%1-way download failed (%2) — retrying at 6").arg(width).arg(text));
    }
    purgeParts(m_setup.tmpDirPath, m_setup.stepInt);
    RawFile::removeQuietly(staleFile);
    if (!fetch(6, fileSize))
        return std::nullopt;
    return 6;
}

std::vector<RangedDownload::PartFile> RangedDownload::partFiles(int width, qint64 fileSize) const
{
    std::vector<PartFile> parts;
    const qint64 c = (fileSize + width - 1) / width;
    for (int i = 0; i < width && i * c < fileSize; ++i) {
        const QString path = partFile(width, i);
        const qint64 length = RawFile::lengthOf(path);
        if (length >= 0)
            parts.push_back(PartFile{path, length});
    }
    return parts;
}

QString RangedDownload::partFile(int width, int index) const
{
    if (m_setup.partName)
        return m_setup.partName(width, index);
    return partPath(m_setup.tmpDirPath, m_setup.stepInt, width, index);
}

QString RangedDownload::partPath(const QString &tmpDirPath, int stepInt, int width, int index)
{
    return tmpDirPath + QStringLiteral("/box_%1_w%2_p%3.bin").arg(stepInt).arg(width).arg(index);
}

void RangedDownload::purgeParts(const QString &tmpDirPath, int stepInt)
{
    for (int width : kWidths) {
        for (int i = 0; i < width; ++i)
            RawFile::removeQuietly(partPath(tmpDirPath, stepInt, width, i));
    }
    for (int i = 0; i < 12; ++i)
        RawFile::removeQuietly(tmpDirPath + QStringLiteral("/box_%1_p%2.bin").arg(stepInt).arg(i));
}

QString RangedDownload::sha256OfFile(const QString &path, const Report &progress)
{
    return sha256OfFiles({PartFile{path, RawFile::lengthOf(path)}}, progress);
}

QString RangedDownload::sha256OfFiles(const std::vector<PartFile> &files, const Report &progress)
{
    std::vector<RawFile> opened;
    qint64 length = 0;
    for (const PartFile &f : files) {
        opened.emplace_back(f.path, RawFile::Mode::Read);
        length += opened.back().size();
    }
    size_t current = 0;
    std::exception_ptr readError;
    QByteArray buffers[2];
    auto readInto = [&opened, &current, &readError](QByteArray *buffer) {
        try {
            qint64 n = 0;
            buffer->resize(kProgressStep);
            while (current < opened.size()) {
                n = opened[current].readFull(buffer->data(), buffer->size());
                if (n > 0)
                    break;
                ++current;
            }
            buffer->resize(n);
        } catch (...) {
            readError = std::current_exception();
            buffer->clear();
        }
    };
    Sha256 digest;
    qint64 read = 0;
    int filling = 0;
    // The next chunk is read on another thread while this one is hashed; the pool goes first, so that a read still
    // running ends before what it writes to.
    QThreadPool reader;
    reader.setMaxThreadCount(1);
    QFuture<void> next = QtConcurrent::run(&reader, readInto, &buffers[filling]);
    for (;;) {
        next.waitForFinished();
        if (readError)
            std::rethrow_exception(readError);
        const QByteArray &chunk = buffers[filling];
        if (chunk.isEmpty())
            break;
        filling = 1 - filling;
        next = QtConcurrent::run(&reader, readInto, &buffers[filling]);
        digest.update(chunk);
        read += chunk.size();
        if (progress)
            progress(read, length);
    }
    return hexOf(digest);
}
