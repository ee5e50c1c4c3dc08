#include "plugins/fprint_authenticator.h"

#include "support/private_session_bus.h"
#include "support/wait_for.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>

namespace {
const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");

// fprintd's manager: one reader, or none.
class FakeFprintManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    bool hasReader = true;

public Q_SLOTS:
    QDBusObjectPath GetDefaultDevice()
    {
        if (!hasReader)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"), QStringLiteral("No devices"));
        return QDBusObjectPath(kDevicePath);
    }
};

using Scan = std::pair<QString, bool>;

// fprintd's reader: its enrolled fingers and the scan results it reports after VerifyStart, in order.
class FakeFprintDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    explicit FakeFprintDevice(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }
    QStringList fingers;
    QList<Scan> scans;
    QStringList calls;

public Q_SLOTS:
    QStringList ListEnrolledFingers(const QString &user)
    {
        calls.append(QStringLiteral("ListEnrolledFingers:") + user);
        if (fingers.isEmpty())
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"), QStringLiteral("none"));
        return fingers;
    }
    void Claim(const QString &user) { calls.append(QStringLiteral("Claim:") + user); }
    void Release() { calls.append(QStringLiteral("Release")); }
    void VerifyStop() { calls.append(QStringLiteral("VerifyStop")); }
    void VerifyStart(const QString &finger)
    {
        calls.append(QStringLiteral("VerifyStart:") + finger);
        // Reported after this call is answered, one result per turn.
        for (const Scan &scan : std::as_const(scans)) {
            QTimer::singleShot(0, this, [this, scan] {
                QDBusMessage status =
                    QDBusMessage::createSignal(kDevicePath, kDeviceInterface, QStringLiteral("VerifyStatus"));
                status << scan.first << scan.second;
                m_bus.send(status);
            });
        }
    }

private:
    QDBusConnection m_bus;
};

struct AuthCase {
    const char *name;
    bool daemon;
    bool reader;
    QStringList fingers;
    QList<Scan> scans;
    bool supported;
    QStringList enrolled;
    LocalAuthResult::Kind kind;
    QString code;
};

void PrintTo(const AuthCase &c, std::ostream *os)
{
    *os << c.name;
}

class FprintAuthenticatorTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(FprintAuthenticatorTest, AnswersFromTheDaemon)
{
    const AuthCase &c = GetParam();
    auto bus = PrivateSessionBus::start();
    if (!bus)
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection service = bus->connect(QStringLiteral("fprintd"));
    FakeFprintManager manager;
    manager.hasReader = c.reader;
    FakeFprintDevice device(service);
    device.fingers = c.fingers;
    device.scans = c.scans;
    if (c.daemon) {
        ASSERT_TRUE(service.registerService(QStringLiteral("net.reactivated.Fprint")));
        ASSERT_TRUE(service.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), &manager,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerObject(kDevicePath, &device, QDBusConnection::ExportAllSlots));
    }

    FprintAuthenticator authenticator(bus->connect(QStringLiteral("client")));
    authenticator.setScanTimeout(std::chrono::seconds(2));
    EXPECT_EQ(::waitFor(authenticator.isDeviceSupported()), c.supported);
    EXPECT_EQ(::waitFor(authenticator.canCheckBiometrics()), c.supported);
    EXPECT_EQ(::waitFor(authenticator.enrolledBiometrics()), c.enrolled);
    const auto result = ::waitFor(authenticator.authenticate(QStringLiteral("Unlock Torvane"), LocalAuthOptions{}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, c.kind);
    EXPECT_EQ(result->code, c.code);
    if (!c.fingers.isEmpty()) {
        // The reader is claimed for the caller, any finger is asked for, and the reader is given back.
        EXPECT_EQ(device.calls.mid(device.calls.size() - 4),
                  (QStringList{QStringLiteral("Claim:"), QStringLiteral("VerifyStart:any"),
                               QStringLiteral("VerifyStop"), QStringLiteral("Release")}));
    }
}

const QStringList kFinger{QStringLiteral("right-index-finger")};
const QStringList kFingerprint{QStringLiteral("fingerprint")};
using K = LocalAuthResult::Kind;

INSTANTIATE_TEST_SUITE_P(
    Daemon, FprintAuthenticatorTest,
    ::testing::Values(
        AuthCase{"NoDaemon", false, false, {}, {}, false, {}, K::Failure, QStringLiteral("NotAvailable")},
        AuthCase{"NoReader", true, false, {}, {}, false, {}, K::Failure, QStringLiteral("NotAvailable")},
        AuthCase{"NoPrint", true, true, {}, {}, true, {}, K::Failure, QStringLiteral("NotEnrolled")},
        AuthCase{"MatchAfterRetry",
                 true,
                 true,
                 kFinger,
                 {{QStringLiteral("verify-retry-scan"), false}, {QStringLiteral("verify-match"), true}},
                 true,
                 kFingerprint,
                 K::Authenticated,
                 {}},
        AuthCase{"NoMatch",
                 true,
                 true,
                 kFinger,
                 {{QStringLiteral("verify-no-match"), true}},
                 true,
                 kFingerprint,
                 K::NotAuthenticated,
                 {}},
        AuthCase{"NoFingerScanned", true, true, kFinger, {}, true, kFingerprint, K::Failure, QStringLiteral("Timeout")},
        AuthCase{"ReaderUnplugged",
                 true,
                 true,
                 kFinger,
                 {{QStringLiteral("verify-disconnected"), true}},
                 true,
                 kFingerprint,
                 K::Failure,
                 QStringLiteral("NotAvailable")}),
    [](const ::testing::TestParamInfo<AuthCase> &info) { return std::string(info.param.name); });
} // namespace

#include "fprint_authenticator_test.moc"
