#include "single_instance.h"

#include "support/test_environment.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
QString dataRoot(const QString &name)
{
    const QString root = TestEnvironment::root() + u'/' + name;
    EXPECT_TRUE(QDir().mkpath(root));
    EXPECT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return root;
}

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), std::min<size_t>(native.size(), sizeof(address.sun_path) - 1));
    return address;
}

// A connected socket to path, or -1.
int connectTo(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// What a crashed copy leaves: a socket file that nobody listens on.
void leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0) << std::strerror(errno);
    ::close(fd);
}

qint64 deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void writeAgedFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const timeval anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), anHourAgo), 0);
}

// A copy that has claimed root and listens, counting the raise requests it hears.
struct RunningCopy {
    explicit RunningCopy(const QString &root)
        : root(root)
        , instance(root)
    {
        QObject::connect(&instance, &SingleInstance::raiseRequested, [this] { ++raised; });
        listening = instance.claim() == SingleInstance::Claim::First && instance.listen();
    }

    // Hands over from a new start on the same root and waits for this copy to hear it.
    void expectHandOver()
    {
        const int before = raised;
        SingleInstance later(root, 5s);
        ASSERT_EQ(later.claim(), SingleInstance::Claim::Taken);
        EXPECT_TRUE(later.handOver());
        EXPECT_TRUE(waitUntil([&] { return raised == before + 1; }, 20s)) << "the running copy heard no request";
    }

    const QString root;
    SingleInstance instance;
    int raised = 0;
    bool listening = false;
};

TEST(SingleInstanceTest, TheSocketLiesInTheDataFolderAndIsTheUsersAlone)
{
    const QString a = dataRoot(QStringLiteral("a"));
    const QString b = dataRoot(QStringLiteral("b"));
    EXPECT_EQ(SingleInstance::socketPath(a), a + QStringLiteral("/instance.sock"));
    EXPECT_EQ(SingleInstance::lockPath(a), a + QStringLiteral("/instance.lock"));
    EXPECT_NE(SingleInstance::socketPath(a), SingleInstance::socketPath(b));

    RunningCopy first(a);
    ASSERT_TRUE(first.listening);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(SingleInstance::socketPath(a)).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    EXPECT_EQ(st.st_uid, ::getuid());
}

// Two starts on one data folder: the later one hands over; a start on another data folder never sees either, and
// the lock goes with the copy that held it.
TEST(SingleInstanceTest, ALaterStartHandsOverAndAnotherDataFolderIsIndependent)
{
    const QString a = dataRoot(QStringLiteral("a"));
    {
        RunningCopy first(a);
        ASSERT_TRUE(first.listening);
        first.expectHandOver();
        first.expectHandOver();
        EXPECT_EQ(first.raised, 2);

        SingleInstance elsewhere(dataRoot(QStringLiteral("b")));
        EXPECT_EQ(elsewhere.claim(), SingleInstance::Claim::First);
    }
    EXPECT_FALSE(QFile::exists(SingleInstance::socketPath(a)));
    SingleInstance next(a);
    EXPECT_EQ(next.claim(), SingleInstance::Claim::First);
}

// A copy that gives the data folder up while it still exists (the benchmark's end at the first frame) leaves neither
// its lock nor its socket: the next start takes the lock at once and nothing answers a hand-over.
TEST(SingleInstanceTest, AReleasedDataFolderIsFreeAtOnce)
{
    const QString a = dataRoot(QStringLiteral("a"));
    RunningCopy first(a);
    ASSERT_TRUE(first.listening);
    first.instance.release();
    EXPECT_FALSE(QFile::exists(SingleInstance::lockPath(a)));
    EXPECT_FALSE(QFile::exists(SingleInstance::socketPath(a)));
    SingleInstance next(a, 0ms);
    EXPECT_EQ(next.claim(), SingleInstance::Claim::First);
    first.instance.release();
    EXPECT_TRUE(QFile::exists(SingleInstance::lockPath(a))) << "a second release leaves the next copy's lock alone";
}

// What a crashed copy leaves behind never stops the next start: it takes the lock and the socket over, and answers.
TEST(SingleInstanceTest, WhatACrashedCopyLeftIsTakenOver)
{
    const struct {
        const char *name;
        std::optional<QByteArray> lock; // nothing: no lock file
    } cases[] = {
        {"a socket only", std::nullopt},
        {"the lock of a process that is gone",
         QByteArray::number(deadPid()) + "\ntorvane\n" + QSysInfo::machineHostName().toUtf8() + '\n'},
        {"a lock that names no owner", QByteArray()},
        {"a lock of garbage", QByteArray("\x01\x02 not a lock")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = dataRoot(QStringLiteral("crashed%1").arg(++n));
        leaveStaleSocket(SingleInstance::socketPath(root));
        if (c.lock)
            writeAgedFile(SingleInstance::lockPath(root), *c.lock);
        RunningCopy next(root);
        ASSERT_TRUE(next.listening);
        next.expectHandOver();
    }
}

// Only the raise request counts: a connection with anything else, or with nothing, is closed without raising.
TEST(SingleInstanceTest, OtherRequestsAreClosedWithoutRaising)
{
    const QString root = dataRoot(QStringLiteral("a"));
    RunningCopy first(root);
    ASSERT_TRUE(first.listening);

    const QByteArray requests[] = {QByteArray("rais\n"), QByteArray("raise now and again\n"), QByteArray()};
    for (const QByteArray &request : requests) {
        SCOPED_TRACE(request.toStdString());
        const int fd = connectTo(SingleInstance::socketPath(root));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, request.constData(), request.size(), MSG_NOSIGNAL), request.size());
        if (request.isEmpty())
            ::shutdown(fd, SHUT_WR);
        // The copy closes the connection once it has judged the request.
        char byte = 0;
        EXPECT_TRUE(waitUntil([&] { return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0; }, 20s));
        ::close(fd);
    }
    EXPECT_EQ(first.raised, 0);
    first.expectHandOver();
}

// A deep data folder whose socket path would not fit a socket's address listens in the runtime folder instead,
// under a name made from the data folder.
TEST(SingleInstanceTest, ADeepDataFolderListensInTheRuntimeFolder)
{
    struct RestoreRuntime {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        ~RestoreRuntime() { qputenv("XDG_RUNTIME_DIR", saved); }
    } restore;
    const QString runtime = dataRoot(QStringLiteral("run"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString deep = dataRoot(QString(120, u'd'));
    const QString deeper = dataRoot(QString(120, u'e'));
    const QString path = SingleInstance::socketPath(deep);
    EXPECT_TRUE(path.startsWith(runtime + QStringLiteral("/torvane-"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".sock")));
    EXPECT_NE(path, SingleInstance::socketPath(deeper));
    {
        RunningCopy first(deep);
        ASSERT_TRUE(first.listening);
        first.expectHandOver();
    }
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::socketPath(deep), QString());
}

// A running copy that never answers: the later start gives up after its wait.
TEST(SingleInstanceTest, ACopyThatDoesNotAnswerIsAFailedHandOver)
{
    const QString root = dataRoot(QStringLiteral("a"));
    SingleInstance silent(root);
    ASSERT_EQ(silent.claim(), SingleInstance::Claim::First);
    SingleInstance later(root, 200ms);
    ASSERT_EQ(later.claim(), SingleInstance::Claim::Taken);
    EXPECT_FALSE(later.handOver());
}

// ---- the real program, started more than once on one data folder

class Program {
public:
    explicit Program(const QString &dataHome, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A loopback port where nothing listens: no request leaves the machine.
        env.insert(QStringLiteral("TORVANE_PRIMARY_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));
        env.insert(QStringLiteral("TORVANE_FALLBACK_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(TORVANE_PROGRAM), arguments);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    bool waitForOutput(const QByteArray &text)
    {
        return waitUntil([&] { return output().contains(text); }, 60s);
    }
    // The exit code of a normal exit within the time-out; nothing otherwise.
    std::optional<int> waitForExit()
    {
        if (!m_process.waitForFinished(60000) || m_process.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return m_process.exitCode();
    }
    void crash()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

constexpr char kRaisedLine[] = "[WINDOW] raised for another start";

// Waits until a copy listens on root's socket (a connection that sends nothing, which the copy closes).
bool waitForListener(const QString &root)
{
    return waitUntil(
        [&] {
            const int fd = connectTo(SingleInstance::socketPath(root));
            if (fd < 0)
                return false;
            ::close(fd);
            return true;
        },
        60s);
}

TEST(SingleInstanceProgramTest, ASecondStartHandsOverToTheRunningCopyAndExits)
{
    const QString dataHome = dataRoot(QStringLiteral("xdg-data"));
    const QString root = dataHome + QStringLiteral("/torvane");

    Program first(dataHome);
    ASSERT_TRUE(waitForListener(root)) << first.output().toStdString();
    {
        Program second(dataHome);
        EXPECT_EQ(second.waitForExit(), 0) << second.output().toStdString();
    }
    EXPECT_TRUE(first.waitForOutput(kRaisedLine)) << first.output().toStdString();
    EXPECT_TRUE(first.isRunning());
    {
        // The smoke run never hands over: with a copy running on its data folder it fails.
        Program selfTest(dataHome, {QStringLiteral("--self-test")});
        EXPECT_EQ(selfTest.waitForExit(), 1) << selfTest.output().toStdString();
        EXPECT_TRUE(selfTest.output().contains("another copy of the program runs with this data folder"));
    }

    // A crash leaves the lock and the socket behind; the next start takes both over and answers in turn.
    first.crash();
    ASSERT_TRUE(QFile::exists(SingleInstance::lockPath(root)));
    ASSERT_TRUE(QFile::exists(SingleInstance::socketPath(root)));
    Program next(dataHome);
    ASSERT_TRUE(waitForListener(root)) << next.output().toStdString();
    ASSERT_TRUE(next.isRunning()) << next.output().toStdString();
    {
        Program later(dataHome);
        EXPECT_EQ(later.waitForExit(), 0) << later.output().toStdString();
    }
    EXPECT_TRUE(next.waitForOutput(kRaisedLine)) << next.output().toStdString();
    EXPECT_TRUE(next.isRunning());
}
} // namespace
