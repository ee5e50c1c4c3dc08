#include "core/offline/media/media_file_writer.h"

#include "core/offline/media/media_file_cipher.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/offline/transfer/raw_file.h"
#include "core/storage/app_paths.h"
#include "core/util/crypto/aes_gcm.h"
#include "core/util/crypto/secure_random.h"
#include "core/util/log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QtConcurrent>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace {
std::atomic<quint64> g_tempSerial{0};

// A member whose declared size reaches this far beyond the end of the tar is not written: padding it would only
// write zero bytes (a corrupt or hostile size field).
constexpr qint64 kMaxPaddingPastEnd = 12 * 1024 * 1024;
// What a tar file is read in.
constexpr qint64 kReadChunk = 512 * 1024;

QByteArray tempPathFor(const QByteArray &dir, const QByteArray &base)
{
    return dir + "/.tmp-" + QByteArray::number(g_tempSerial.fetch_add(1)) + '-' + base.left(64);
}

} // namespace

// One step of a lane's work, in the archive's order.
struct MediaFileWriter::Op {
    enum class Kind { Begin, Data, End, Abort, Stop };
    Kind kind = Kind::Stop;
    quint64 serial = 0;
    QByteArray name; // Begin
    QByteArray base; // Begin
    TarChunk chunk;  // Data
    qint64 offset = 0;
    qint64 size = 0;
    bool last = false;  // Data: the member's last bytes
    qint64 missing = 0; // End
};

// The file a lane is writing.
struct MediaFileWriter::OpenFile {
    quint64 serial = 0;
    QByteArray name;
    QByteArray path;
    QByteArray temp;
    RawFile file;
    QByteArray nonce;
    bool nonceWritten = false;
    bool unnamed = false; // made without a name (no temporary name to remove)
    qint64 length = 0;
    bool failed = false;
    int osError = 0;
    QString error;
    qint64 encryptNs = 0;
    qint64 writeNs = 0;
};

struct MediaFileWriter::Lane {
    std::deque<Op> queue;
    std::condition_variable workReady;
    int pendingMembers = 0;
    quint64 doneSerial = 0; // the last member whose file this lane has finished
    int busy = 0;           // ops taken and not finished
    QFuture<void> job;
    // Only the lane's own thread touches these.
    std::optional<OpenFile> file;
    std::optional<AesGcmSealer> sealer;
    bool sealerFailed = false;
};

MediaFileWriter::MediaFileWriter(QByteArray deviceKey, QString mediaDirPath, Options options)
    : m_key(std::move(deviceKey))
    , m_dir(QFile::encodeName(mediaDirPath))
    , m_options(std::move(options))
    , m_reader(*this)
    , m_unnamedFiles(RawFile::unnamedFilesUsable())
{
    m_pool = m_options.pool;
    const int poolThreads = m_pool ? m_pool->maxThreadCount() : m_options.writers;
    const int lanes = std::max(1, std::min({m_options.writers, poolThreads, std::max(1, m_options.maxPendingWrites)}));
    if (!m_pool) {
        m_ownPool = std::make_unique<QThreadPool>();
        m_ownPool->setMaxThreadCount(lanes);
        m_pool = m_ownPool.get();
    }
    for (int i = 0; i < lanes; ++i)
        m_lanes.push_back(std::make_unique<Lane>());
}

MediaFileWriter::MediaFileWriter(QByteArray deviceKey, QString mediaDirPath)
    : MediaFileWriter(std::move(deviceKey), std::move(mediaDirPath), Options{})
{
}

MediaFileWriter::~MediaFileWriter()
{
    settle(true);
    stopLanes();
}

int MediaFileWriter::extract(const QString &tarPath, const Progress &progress)
{
    RawFile tar(tarPath, RawFile::Mode::Read);
    begin(progress, tar.size());
    try {
        while (!m_reader.ended()) {
            TarChunk chunk = TarChunk::allocate(kReadChunk);
            chunk.size = tar.readFull(chunk.data(), kReadChunk);
            if (chunk.size == 0)
                break;
            take(std::move(chunk));
        }
        tar.close();
    } catch (...) {
        settle(true);
        throw;
    }
    return finish();
}

void MediaFileWriter::begin(const Progress &progress, qint64 tarLength)
{
    if (!AppPaths::ensurePrivateDir(QFile::decodeName(m_dir)))
        throw RawFileError(EACCES, QStringLiteral("cannot create %1").arg(QFile::decodeName(m_dir)));
    settle(true);
    m_progress = progress;
    m_tarLength = tarLength;
    m_taken = 0;
    m_lastReported = 0;
    m_reader.reset();
    m_laneOfName.clear();
    {
        const std::lock_guard lock(m_mutex);
        m_filesWritten = 0;
        m_encryptMs = 0;
        m_writeMs = 0;
    }
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        if (!m_lanes[i]->job.isValid() || m_lanes[i]->job.isFinished())
            m_lanes[i]->job = QtConcurrent::run(m_pool, [this, i] { runLane(static_cast<int>(i)); });
    }
}

void MediaFileWriter::take(TarChunk chunk)
{
    m_taken += chunk.size;
    m_reader.feed(chunk);
}

void MediaFileWriter::restart()
{
    begin(m_progress, m_tarLength);
}

int MediaFileWriter::finish()
{
    m_reader.finish();
    settle(false);
    throwIfOutOfSpace();
    int files = 0;
    {
        const std::lock_guard lock(m_mutex);
        files = m_filesWritten;
        logLine("BOX", QStringLiteral("reencrypt detail: encrypt %1ms, write %2ms, %3 files")
                           .arg(m_encryptMs)
                           .arg(m_writeMs)
                           .arg(files));
    }
    const qint64 length = m_tarLength >= 0 ? m_tarLength : m_taken;
    if (m_progress)
        m_progress(files, length, length);
    return files;
}

void MediaFileWriter::member(const TarReader::Member &member)
{
    m_currentLane.reset();
    if (!member.isRegularFile() || member.name.isEmpty())
        return;
    const QByteArray base = TarReader::baseName(member.name);
    if (!TarReader::isUsableBaseName(base))
        return; // ".", ".." or a bare folder name: nothing inside the folder to write
    throwIfOutOfSpace();
    std::unique_lock lock(m_mutex);
    // A member whose name a lane still writes goes to that lane, behind it, so that the later one lands last.
    int lane = -1;
    if (const auto it = m_laneOfName.constFind(base); it != m_laneOfName.cend()) {
        if (it->second > m_lanes[static_cast<size_t>(it->first)]->doneSerial)
            lane = it->first;
    }
    if (lane < 0) {
        lane = m_nextLane;
        for (size_t i = 0; i < m_lanes.size(); ++i) {
            if (m_lanes[i]->pendingMembers < m_lanes[static_cast<size_t>(lane)]->pendingMembers)
                lane = static_cast<int>(i);
        }
        m_nextLane = (lane + 1) % static_cast<int>(m_lanes.size());
    }
    if (m_pendingMembers >= std::max(1, m_options.maxPendingWrites))
        waitFor(lock, Wait::Members);
    ++m_pendingMembers;
    ++m_lanes[static_cast<size_t>(lane)]->pendingMembers;
    Op op;
    op.kind = Op::Kind::Begin;
    op.serial = ++m_nextSerial;
    op.name = member.name;
    op.base = base;
    m_laneOfName.insert(base, {lane, op.serial});
    m_currentLane = lane;
    lock.unlock();
    push(lane, std::move(op));
}

void MediaFileWriter::data(const TarChunk &chunk, qint64 offset, qint64 size, bool last)
{
    if (!m_currentLane)
        return;
    const int lane = *m_currentLane;
    {
        std::unique_lock lock(m_mutex);
        if (m_pendingBytes >= m_options.maxPendingBytes)
            waitFor(lock, Wait::Bytes);
        m_pendingBytes += size;
    }
    Op op;
    op.kind = Op::Kind::Data;
    op.chunk = chunk;
    op.offset = offset;
    op.size = size;
    op.last = last;
    if (last)
        m_currentLane.reset();
    push(lane, std::move(op));
}

void MediaFileWriter::memberEnd(qint64 missing)
{
    if (!m_currentLane)
        return;
    const int lane = *m_currentLane;
    m_currentLane.reset();
    Op op;
    op.kind = Op::Kind::End;
    op.missing = missing;
    push(lane, std::move(op));
}

void MediaFileWriter::passed(qint64 position)
{
    if (m_tarLength < 0 || position - m_lastReported < m_options.progressStep)
        return;
    m_lastReported = position;
    int files = 0;
    {
        const std::lock_guard lock(m_mutex);
        files = m_filesWritten;
    }
    if (m_progress)
        m_progress(files, position, m_tarLength);
}

void MediaFileWriter::push(int lane, Op op)
{
    Lane &l = *m_lanes[static_cast<size_t>(lane)];
    const std::lock_guard lock(m_mutex);
    l.queue.push_back(std::move(op));
    l.workReady.notify_one();
}

void MediaFileWriter::runLane(int index)
{
    Lane &lane = *m_lanes[static_cast<size_t>(index)];
    for (;;) {
        Op op;
        {
            std::unique_lock lock(m_mutex);
            lane.workReady.wait(lock, [&lane] { return !lane.queue.empty(); });
            op = std::move(lane.queue.front());
            lane.queue.pop_front();
            if (op.kind == Op::Kind::Stop)
                return;
            ++lane.busy;
        }
        process(lane, op);
        op.chunk = {}; // the lane's share of the chunk goes before the room is announced
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            if (op.kind == Op::Kind::Data)
                m_pendingBytes -= op.size;
            --lane.busy;
            wake = m_waiting != Wait::None && waitOver(m_waiting);
        }
        if (wake)
            m_roomFreed.notify_all();
    }
}

void MediaFileWriter::process(Lane &lane, Op &op)
{
    switch (op.kind) {
    case Op::Kind::Begin: {
        OpenFile &f = lane.file.emplace();
        f.serial = op.serial;
        f.name = op.name;
        f.path = m_dir + '/' + op.base;
        try {
            if (!lane.sealer && !lane.sealerFailed) {
                CryptoResult<AesGcmSealer> sealer = AesGcmSealer::create(m_key);
                if (sealer.ok())
                    lane.sealer.emplace(std::move(sealer).value());
                else
                    lane.sealerFailed = true;
            }
            if (!lane.sealer)
                throw std::runtime_error("AES-256-GCM needs a 32-byte key");
            CryptoResult<QByteArray> nonce = SecureRandom::bytes(MediaFileCipher::kNonceBytes);
            if (!nonce.ok())
                throw std::runtime_error("secure random source failed");
            f.nonce = std::move(nonce).value();
            if (!lane.sealer->begin(f.nonce).ok())
                throw std::runtime_error("AES-256-GCM encryption failed");
            if (m_options.hooks.create)
                m_options.hooks.create(f.path);
            // A file without a name until it is whole: nothing to rename, no name for the folder's lock to look
            // up while writing, and nothing left behind if the process dies. Elsewhere a hidden name is renamed.
            std::optional<RawFile> unnamed;
            if (m_unnamedFiles.load())
                unnamed = RawFile::createUnnamed(m_dir);
            if (unnamed) {
                f.file = std::move(*unnamed);
                f.unnamed = true;
            } else {
                m_unnamedFiles = false;
                f.temp = tempPathFor(m_dir, op.base);
                f.file = RawFile(f.temp, RawFile::Mode::Truncate);
            }
        } catch (const RawFileError &e) {
            failFile(lane, e, e.osError());
        } catch (const std::exception &e) {
            failFile(lane, e, 0);
        }
        return;
    }
    case Op::Kind::Data: {
        if (!lane.file)
            break;
        OpenFile &f = *lane.file;
        if (f.failed) {
            if (op.last)
                endFile(lane, -1);
            break;
        }
        try {
            QElapsedTimer timer;
            timer.start();
            char *bytes = op.chunk.data() + op.offset;
            if (!lane.sealer->encrypt(bytes, bytes, op.size).ok())
                throw std::runtime_error("AES-256-GCM encryption failed");
            QByteArray tag;
            if (op.last) {
                CryptoResult<QByteArray> sealed = lane.sealer->finish();
                if (!sealed.ok())
                    throw std::runtime_error("AES-256-GCM encryption failed");
                tag = std::move(sealed).value();
            }
            f.encryptNs += timer.nsecsElapsed();
            timer.restart();
            const qint64 nonceBytes = f.nonceWritten ? 0 : f.nonce.size();
            const qint64 total = nonceBytes + op.size + tag.size();
            if (m_options.hooks.write)
                m_options.hooks.write(f.path, total);
            f.file.write({{f.nonce.constData(), nonceBytes}, {bytes, op.size}, {tag.constData(), tag.size()}});
            f.nonceWritten = true;
            f.length += total;
            f.writeNs += timer.nsecsElapsed();
        } catch (const RawFileError &e) {
            failFile(lane, e, e.osError());
        } catch (const std::exception &e) {
            failFile(lane, e, 0);
        }
        if (op.last)
            endFile(lane, -1);
        break;
    }
    case Op::Kind::End:
        endFile(lane, op.missing);
        break;
    case Op::Kind::Abort:
        // The member was left half-way (the stream failed or starts again): its file never appears.
        if (lane.file) {
            lane.file->file = RawFile();
            if (!lane.file->temp.isEmpty())
                RawFile::removeQuietly(lane.file->temp);
            lane.file->failed = true;
            lane.file->error.clear();
            closeFile(lane, false);
        }
        break;
    case Op::Kind::Stop:
        break;
    }
}

// missing < 0: the last bytes and the tag are written; otherwise the member ended missing bytes short.
void MediaFileWriter::endFile(Lane &lane, qint64 missing)
{
    if (!lane.file)
        return;
    OpenFile &f = *lane.file;
    if (!f.failed && missing > kMaxPaddingPastEnd) {
        logLine(
            "BOX",
            QStringLiteral("skip \"%1\": member runs past the end of the archive").arg(QString::fromLatin1(f.name)));
        f.file = RawFile();
        RawFile::removeQuietly(f.temp);
        closeFile(lane, false);
        return;
    }
    try {
        if (!f.failed && missing >= 0) {
            // A member cut short by the end of the archive is written with zero bytes for what is missing.
            QElapsedTimer timer;
            timer.start();
            QByteArray zeros(static_cast<qsizetype>(std::min<qint64>(missing, 64 * 1024)), '\0');
            qint64 left = missing;
            bool first = true;
            while (left > 0 || first) {
                const qint64 n = std::min<qint64>(left, zeros.size());
                zeros.fill('\0');
                if (n > 0 && !lane.sealer->encrypt(zeros.constData(), zeros.data(), n).ok())
                    throw std::runtime_error("AES-256-GCM encryption failed");
                left -= n;
                QByteArray tag;
                if (left == 0) {
                    CryptoResult<QByteArray> sealed = lane.sealer->finish();
                    if (!sealed.ok())
                        throw std::runtime_error("AES-256-GCM encryption failed");
                    tag = std::move(sealed).value();
                }
                const qint64 nonceBytes = f.nonceWritten ? 0 : f.nonce.size();
                const qint64 total = nonceBytes + n + tag.size();
                if (m_options.hooks.write)
                    m_options.hooks.write(f.path, total);
                f.file.write(
                    {{f.nonce.constData(), nonceBytes}, {zeros.constData(), n}, {tag.constData(), tag.size()}});
                f.nonceWritten = true;
                f.length += total;
                first = false;
            }
            f.writeNs += timer.nsecsElapsed();
        }
        if (!f.failed) {
            QElapsedTimer timer;
            timer.start();
            if (m_options.hooks.commit)
                m_options.hooks.commit(f.path, f.length);
            if (f.unnamed)
                nameUnnamed(f);
            else {
                f.file.close();
                RawFile::replace(f.temp, f.path);
            }
            f.writeNs += timer.nsecsElapsed();
        }
    } catch (const RawFileError &e) {
        failFile(lane, e, e.osError());
    } catch (const std::exception &e) {
        failFile(lane, e, 0);
    }
    closeFile(lane, !f.failed);
}

// The whole file takes its name; a file of that name (an earlier install's, or an earlier member's of the same base
// name) is replaced at once through a hidden name, so that a reader sees the old file or the new, never a part.
void MediaFileWriter::nameUnnamed(OpenFile &f)
{
    try {
        f.file.linkAs(f.path);
    } catch (const RawFileError &e) {
        if (e.osError() != EEXIST)
            throw;
        f.temp = tempPathFor(m_dir, TarReader::baseName(f.path));
        f.file.linkAs(f.temp);
        RawFile::replace(f.temp, f.path);
        f.temp.clear();
    }
    // A late write error shows at the close: the file that already has its name is taken back.
    try {
        f.file.close();
    } catch (const RawFileError &) {
        RawFile::removeQuietly(f.path);
        throw;
    }
}

void MediaFileWriter::failFile(Lane &lane, const std::exception &error, int osError)
{
    OpenFile &f = *lane.file;
    if (f.failed)
        return;
    f.failed = true;
    f.osError = osError;
    f.error = QString::fromStdString(error.what());
    f.file = RawFile();
    if (!f.temp.isEmpty())
        RawFile::removeQuietly(f.temp);
}

void MediaFileWriter::closeFile(Lane &lane, bool written)
{
    OpenFile &f = *lane.file;
    if (!written && !f.error.isEmpty() && f.osError != ENOSPC)
        logLine("BOX", QStringLiteral("skip \"%1\": %2").arg(QString::fromLatin1(f.name), f.error));
    {
        const std::lock_guard lock(m_mutex);
        --m_pendingMembers;
        --lane.pendingMembers;
        lane.doneSerial = f.serial;
        m_encryptMs += f.encryptNs / 1000000;
        m_writeMs += f.writeNs / 1000000;
        if (written)
            ++m_filesWritten;
        else if (f.osError == ENOSPC && !m_outOfSpace)
            m_outOfSpace = BoxInstallException::saveOutOfSpace();
    }
    lane.file.reset();
}

void MediaFileWriter::settle(bool abandon)
{
    if (abandon && m_currentLane) {
        Op op;
        op.kind = Op::Kind::Abort;
        push(*m_currentLane, std::move(op));
        m_currentLane.reset();
    }
    std::unique_lock lock(m_mutex);
    waitFor(lock, Wait::Idle);
}

bool MediaFileWriter::waitOver(Wait wait) const
{
    switch (wait) {
    case Wait::None:
        return true;
    case Wait::Members:
        return m_pendingMembers <= std::max(1, m_options.maxPendingWrites) / 2;
    case Wait::Bytes:
        return m_pendingBytes <= m_options.maxPendingBytes / 2;
    case Wait::Idle:
        if (m_pendingMembers > 0 || m_pendingBytes > 0)
            return false;
        for (const auto &lane : m_lanes) {
            if (!lane->queue.empty() || lane->busy > 0)
                return false;
        }
        return true;
    }
    return true;
}

// Once full, the producer waits until the lanes have worked the queue down to half, not for each member they finish:
// waking a thread costs about as much as writing a small file.
void MediaFileWriter::waitFor(std::unique_lock<std::mutex> &lock, Wait wait)
{
    m_waiting = wait;
    m_roomFreed.wait(lock, [this, wait] { return waitOver(wait); });
    m_waiting = Wait::None;
}

void MediaFileWriter::stopLanes()
{
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        if (!m_lanes[i]->job.isValid())
            continue;
        Op op;
        op.kind = Op::Kind::Stop;
        push(static_cast<int>(i), std::move(op));
    }
    for (const auto &lane : m_lanes) {
        if (lane->job.isValid())
            lane->job.waitForFinished();
    }
}

void MediaFileWriter::throwIfOutOfSpace()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_outOfSpace)
            return;
    }
    settle(true);
    const std::lock_guard lock(m_mutex);
    throw BoxInstallException(*m_outOfSpace);
}

void MediaFileWriter::writeFileAtomically(const QByteArray &nativePath, const QByteArray &bytes)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    const QByteArray temp = tempPathFor(nativePath.left(slash), nativePath.mid(slash + 1));
    try {
        RawFile file(temp, RawFile::Mode::Truncate);
        file.write(bytes);
        file.close();
        RawFile::replace(temp, nativePath);
    } catch (...) {
        RawFile::removeQuietly(temp);
        throw;
    }
}
