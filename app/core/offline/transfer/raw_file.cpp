/*
 * Owns one POSIX file descriptor and turns failed system calls into RawFileError with the errno
 * kept. The instance methods share m_fd and m_path; once the file is open, the path serves only
 * for error texts. Writes loop until every byte is accepted, while reads may stop early at the end
 * of the file and give the count. A file from createUnnamed is written first and then named by
 * linkAs, while its descriptor is still open.
 */
#include "core/offline/transfer/raw_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

RawFile::RawFile(const QString &path, Mode mode)
    : RawFile(QFile::encodeName(path), mode)
{
}

RawFile::RawFile(const QByteArray &nativePath, Mode mode)
    : m_path(nativePath)
{
    // Set in the open call itself, so a program started by another thread at that moment cannot
    // inherit the descriptor.
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::Truncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    // With O_APPEND each write lands at the current end of the file, whatever seek() set before.
    case Mode::Append:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    }
    do {
        m_fd = ::open(m_path.constData(), flags, 0600);
    } while (m_fd < 0 && errno == EINTR);
    // m_fd is still -1 when this throws, so there is no descriptor to release.
    if (m_fd < 0)
        fail("open");
}

RawFile::~RawFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

RawFile::RawFile(RawFile &&other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path))
{
    // Leaves other without a file. Otherwise both destructors would close the same number, which
    // could belong to a different file by then.
    other.m_fd = -1;
}

RawFile &RawFile::operator=(RawFile &&other) noexcept
{
    if (this != &other) {
        // The file held so far is closed without a look at the result; call close() first where a
        // delayed write error matters.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

void RawFile::write(const char *data, qint64 size)
{
    // The system may take fewer bytes than offered: of 10 bytes it takes 4, data moves on by 4 and
    // the next round offers the other 6. A size of zero or less writes nothing.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write");
        }
        data += n;
        size -= n;
    }
}

void RawFile::write(std::initializer_list<Piece> pieces)
{
    iovec vectors[8];
    int count = 0;
    for (const Piece &p : pieces) {
        if (p.data && p.size > 0) {
            // Only pieces with bytes count towards the limit, and the check comes before the first
            // writev, so nothing has been written when it throws.
            if (count == 8)
                throw std::logic_error("RawFile::write takes at most eight pieces");
            // iovec has no const form; writev only reads from the memory.
            vectors[count++] = iovec{const_cast<char *>(p.data), static_cast<size_t>(p.size)};
        }
    }
    int first = 0;
    while (first < count) {
        const ssize_t n = ::writev(m_fd, vectors + first, count - first);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write");
        }
        // A short write goes on from where it stopped.
        size_t done = static_cast<size_t>(n);
        // Drops the pieces that were written whole; the code after the loop trims the one cut in
        // the middle. With pieces of 4 and 6 bytes and 7 written, the first is dropped, done
        // becomes 3, and the second goes on 3 bytes in with 3 left.
        while (first < count && done >= vectors[first].iov_len) {
            done -= vectors[first].iov_len;
            ++first;
        }
        if (first < count) {
            vectors[first].iov_base = static_cast<char *>(vectors[first].iov_base) + done;
            vectors[first].iov_len -= done;
        }
    }
}

namespace {
// Calls read(buffer + done, wanted, done) until size bytes or the end of the file; -1 (errno set) on a failure.
template<typename Read> qint64 readUntilFull(char *buffer, qint64 size, const Read &read)
{
    qint64 total = 0;
    while (total < size) {
        const ssize_t n = read(buffer + total, static_cast<size_t>(size - total), total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes read before the failure are not reported; the caller sees only the error.
            return -1;
        }
        // Zero bytes mean the end of the file. Without this the loop would never finish on a file
        // shorter than size.
        if (n == 0)
            break;
        total += n;
    }
    return total;
}
} // namespace

qint64 RawFile::readFullAt(qint64 position, char *buffer, qint64 size) const
{
    // pread takes an absolute position, so each round adds what is already read: from position 100
    // with 30 bytes done, the next read starts at 130.
    const qint64 total = readUntilFull(buffer, size, [this, position](char *at, size_t wanted, qint64 done) {
        return ::pread(m_fd, at, wanted, position + done);
    });
    if (total < 0)
        fail("read");
    return total;
}

qint64 RawFile::readFull(char *buffer, qint64 size)
{
    // read() moves the file's own position itself, so the count done so far is not needed here.
    const qint64 total =
        readUntilFull(buffer, size, [this](char *at, size_t wanted, qint64) { return ::read(m_fd, at, wanted); });
    if (total < 0)
        fail("read");
    return total;
}

void RawFile::seek(qint64 position)
{
    if (::lseek(m_fd, position, SEEK_SET) < 0)
        fail("seek");
}

qint64 RawFile::size() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail("stat");
    return st.st_size;
}

void RawFile::close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    // Cleared before the system call, so that neither the destructor nor a second close() closes
    // the number again after an error is thrown.
    m_fd = -1;
    // close() can be where a delayed write error (a full disk on some file systems) shows.
    if (::close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        throw RawFileError(
            err,
            QStringLiteral("close %1: %2").arg(QFile::decodeName(m_path), QString::fromLocal8Bit(std::strerror(err))));
    }
}

qint64 RawFile::lengthOf(const QString &path)
{
    return lengthOf(QFile::encodeName(path));
}

qint64 RawFile::lengthOf(const QByteArray &nativePath)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file gives the target's length. A folder
    // gives -1, and so does a path that cannot be examined.
    if (::stat(nativePath.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

void RawFile::removeQuietly(const QString &path)
{
    removeQuietly(QFile::encodeName(path));
}

void RawFile::removeQuietly(const QByteArray &nativePath)
{
    ::unlink(nativePath.constData());
}

void RawFile::replace(const QByteArray &fromNative, const QByteArray &toNative)
{
    // The switch is atomic, but both paths must be on the same file system; rename fails with
    // EXDEV otherwise.
    if (::rename(fromNative.constData(), toNative.constData()) != 0) {
        const int err = errno;
        throw RawFileError(err, QStringLiteral("rename %1: %2 (OS Error: errno = %3)")
                                    .arg(QFile::decodeName(toNative), QString::fromLocal8Bit(std::strerror(err)))
                                    .arg(err));
    }
}

std::optional<RawFile> RawFile::createUnnamed(const QByteArray &folderNative)
{
#ifdef O_TMPFILE
    int fd = -1;
    do {
        // O_TMPFILE takes the folder, not a file name; the folder decides which file system holds
        // the bytes.
        fd = ::open(folderNative.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // Older kernels see O_TMPFILE as a request for the folder itself; some file systems refuse it.
        if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL)
            return std::nullopt;
        throw RawFileError(err, QStringLiteral("open %1: %2 (OS Error: errno = %3)")
                                    .arg(QFile::decodeName(folderNative), QString::fromLocal8Bit(std::strerror(err)))
                                    .arg(err));
    }
    RawFile file;
    file.m_fd = fd;
    // There is no file name yet, so later error texts name the folder.
    file.m_path = folderNative;
    return file;
#else
    Q_UNUSED(folderNative);
    return std::nullopt;
#endif
}

bool RawFile::unnamedFilesUsable()
{
#ifdef O_TMPFILE
    // For a folder X_OK asks for the right to look up entries in it, which linkAs needs for its
    // /proc path.
    return ::access("/proc/self/fd", X_OK) == 0;
#else
    return false;
#endif
}

void RawFile::linkAs(const QByteArray &nativePath) const
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
    // The /proc entry is a symbolic link to the open file. AT_SYMLINK_FOLLOW makes linkat name
    // that file and not the link itself.
    if (::linkat(AT_FDCWD, self, AT_FDCWD, nativePath.constData(), AT_SYMLINK_FOLLOW) != 0) {
        const int err = errno;
        throw RawFileError(err, QStringLiteral("link %1: %2 (OS Error: errno = %3)")
                                    .arg(QFile::decodeName(nativePath), QString::fromLocal8Bit(std::strerror(err)))
                                    .arg(err));
    }
}

void RawFile::fail(const char *what) const
{
    // Taken first, because building the text can change errno.
    const int err = errno;
    throw RawFileError(
        err, QStringLiteral("%1 %2: %3 (OS Error: errno = %4)")
                 .arg(QLatin1String(what), QFile::decodeName(m_path), QString::fromLocal8Bit(std::strerror(err)))
                 .arg(err));
}
