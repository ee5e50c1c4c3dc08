/*
 * Runs ScreenSaverWakeLock against a fake screen saver on a private D-Bus daemon and checks that
 * many holders share one inhibition. The fixture registers the fake on one connection and gives
 * the lock another, so its calls really cross the bus. Since those calls are asynchronous, a test
 * either polls the fake's state or sends ActiveCount behind them and waits for the answer. One
 * test uses a connection that does not exist, to check the counting alone.
 */
#include "plugins/screen_saver_wake_lock.h"

#include "support/private_session_bus.h"
#include "support/wait_for.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSet>

#include <QCoroDBusPendingCall>

#include <gtest/gtest.h>

namespace {
// The desktop's screen saver as the wake lock sees it on the bus.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Cookies handed out and not yet lifted.
    QSet<uint> active;
    int inhibits = 0;

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason)
    {
        Q_UNUSED(application);
        Q_UNUSED(reason);
        // Counting up first makes the cookies 1, 2, 3 and so on, none used twice, so the total of
        // calls is also the latest cookie.
        ++inhibits;
        active.insert(uint(inhibits));
        return uint(inhibits);
    }
    void UnInhibit(uint cookie) { active.remove(cookie); }
    // Not part of the screen saver: answered after every call sent before it, so a test can sync on it.
    int ActiveCount() { return int(active.size()); }
};

class ScreenSaverWakeLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a daemon the test is skipped, not failed.
        bus = PrivateSessionBus::start();
        if (!bus)
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        QDBusConnection service = bus->connect(QStringLiteral("screen-saver"));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                           QDBusConnection::ExportAllSlots));
        client = std::make_unique<QDBusConnection>(bus->connect(QStringLiteral("client")));
        ASSERT_TRUE(client->isConnected());
    }

    // The screen saver's count once every call the client sent so far has reached it.
    int activeAfterPendingCalls()
    {
        // The connection is a parameter, so the coroutine keeps its own copy while it is
        // suspended.
        auto ask = [](QDBusConnection connection) -> QCoro::Task<int> {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveCount"));
            const QDBusMessage reply = co_await connection.asyncCall(call, 5000);
            co_return reply.arguments().value(0, -1).toInt();
        };
        // A wait that ends without a value gives -1, which no expected count can match.
        return ::waitFor(ask(*client)).value_or(-1);
    }

    std::unique_ptr<PrivateSessionBus> bus;
    FakeScreenSaver screenSaver;
    std::unique_ptr<QDBusConnection> client;
};

TEST_F(ScreenSaverWakeLockTest, FirstAcquireInhibitsAndLastReleaseLifts)
{
    ScreenSaverWakeLock lock(*client);
    lock.acquire();
    lock.acquire();
    EXPECT_EQ(activeAfterPendingCalls(), 1);
    lock.release();
    // One of two holders is still left, so the inhibition must stay.
    EXPECT_EQ(activeAfterPendingCalls(), 1);
    EXPECT_EQ(lock.holders(), 1);
    lock.release();
    ASSERT_TRUE(waitUntil([&] { return screenSaver.active.isEmpty(); }));
    EXPECT_EQ(screenSaver.inhibits, 1);
    EXPECT_EQ(lock.holders(), 0);
}

TEST_F(ScreenSaverWakeLockTest, ReleaseBeforeTheScreenSaverAnsweredStillLifts)
{
    ScreenSaverWakeLock lock(*client);
    lock.acquire();
    lock.release();
    // The release comes before the cookie is known, so the lock has to lift the inhibition once
    // the answer arrives. Waiting for an empty set alone would pass at once, before the first call
    // got through.
    ASSERT_TRUE(waitUntil([&] { return screenSaver.inhibits == 1 && screenSaver.active.isEmpty(); }));
    lock.acquire();
    ASSERT_TRUE(waitUntil([&] { return screenSaver.active.size() == 1; }));
    EXPECT_EQ(screenSaver.inhibits, 2);
}

TEST(ScreenSaverWakeLockNoBusTest, CountsWithoutABus)
{
    ScreenSaverWakeLock lock(QDBusConnection(QStringLiteral("no-such-connection")));
    lock.acquire();
    lock.acquire();
    EXPECT_EQ(lock.holders(), 2);
    lock.release();
    lock.release();
    // One release more than there were acquires: the count must stop at 0, or the next acquire
    // would bring it from -1 to 0 instead of 1.
    lock.release();
    EXPECT_EQ(lock.holders(), 0);
    lock.acquire();
    EXPECT_EQ(lock.holders(), 1);
}
} // namespace

#include "screen_saver_wake_lock_test.moc"
