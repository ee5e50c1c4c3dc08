#include "single_instance.h"

#include "core/util/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;

// The longest path a local socket's address holds, without its terminating zero.
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
constexpr qsizetype kRequestSize = sizeof(SingleInstance::kRaiseRequest) - 1;
constexpr auto kRetryPause = 50ms;
// A connection that has not sent its request by then is closed.
constexpr auto kRequestWait = 5s;
constexpr std::chrono::milliseconds kUnnamedLockAge = 5s;

bool fits(const QString &path)
{
    return QFile::encodeName(path).size() <= kMaxSocketPath;
}
} // namespace

SingleInstance::SingleInstance(QString dataRoot, std::chrono::milliseconds handOverWait, QObject *parent)
    : QObject(parent)
    , m_root(std::move(dataRoot))
    , m_handOverWait(handOverWait)
    , m_lock(lockPath(m_root))
{
    // The lock lives as long as the program: only a dead owner makes it stale, never its age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath(const QString &dataRoot)
{
    return dataRoot + QStringLiteral("/instance.lock");
}

QString SingleInstance::socketPath(const QString &dataRoot)
{
    const QString beside = dataRoot + QStringLiteral("/instance.sock");
    if (fits(beside))
        return beside;
    // A deep data folder: a name made from it in the runtime folder, which is the user's own (0700).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.startsWith(u'/'))
        return {};
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(dataRoot)), QCryptographicHash::Sha256).toHex();
    const QString named =
        runtime + QStringLiteral("/torvane-") + QString::fromLatin1(digest.left(16)) + QStringLiteral(".sock");
    return fits(named) ? named : QString();
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_lock.tryLock(0))
        return Claim::First;
    if (m_lock.error() == QLockFile::LockFailedError) {
        // A lock that names no owner (a crash between creating it and writing it) never turns stale by itself. Past
        // the moment its writer needs, it is removed unless a live owner still holds its file lock.
        qint64 pid = 0;
        QString host, app;
        const QDateTime written = QFileInfo(m_lock.fileName()).lastModified();
        if (!m_lock.getLockInfo(&pid, &host, &app) && written.isValid() &&
            written.msecsTo(QDateTime::currentDateTime()) > kUnnamedLockAge.count() && m_lock.removeStaleLockFile() &&
            m_lock.tryLock(0))
            return Claim::First;
        return Claim::Taken;
    }
    logLine("INSTANCE",
            QStringLiteral("the data folder cannot be locked (error %1); running unguarded").arg(int(m_lock.error())));
    return Claim::Unguarded;
}

bool SingleInstance::handOver() const
{
    const QByteArray path = QFile::encodeName(socketPath(m_root));
    if (path.isEmpty())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // The running copy listens only once its application object exists: until then the socket is missing or refuses.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Non-blocking, so a running copy that has stopped accepting cannot hold this start.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
            const ssize_t sent = ::send(fd, kRaiseRequest, kRequestSize, MSG_NOSIGNAL);
            ::close(fd);
            return sent == kRequestSize;
        }
        ::close(fd);
        if (std::chrono::milliseconds(waited.elapsed()) >= m_handOverWait)
            return false;
        std::this_thread::sleep_for(kRetryPause);
    }
}

bool SingleInstance::listen()
{
    const QString path = socketPath(m_root);
    if (path.isEmpty()) {
        logLine("INSTANCE",
                QStringLiteral("no local socket address fits the data folder; later starts cannot hand over"));
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a crashed copy: this copy holds the lock, so nobody else listens there.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        logLine("INSTANCE", QStringLiteral("later starts cannot hand over: ") + m_server->errorString());
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::release()
{
    m_server.reset();
    if (m_lock.isLocked())
        m_lock.unlock();
}

void SingleInstance::serve(QLocalSocket *socket)
{
    // One request per connection; anything else is ignored.
    auto finish = [this, socket] {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    };
    auto handle = [this, socket, finish] {
        const bool open = socket->state() == QLocalSocket::ConnectedState;
        if (open && socket->bytesAvailable() < kRequestSize && !socket->canReadLine())
            return;
        const bool raise = socket->read(kRequestSize) == QByteArray(kRaiseRequest, kRequestSize);
        finish();
        if (raise)
            Q_EMIT raiseRequested();
    };
    connect(socket, &QLocalSocket::readyRead, this, handle);
    connect(socket, &QLocalSocket::disconnected, this, handle);
    QTimer::singleShot(kRequestWait, socket, finish);
    // The request may have arrived with the connection.
    if (socket->bytesAvailable() > 0 || socket->state() != QLocalSocket::ConnectedState)
        handle();
}
