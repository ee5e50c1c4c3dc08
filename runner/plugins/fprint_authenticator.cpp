#include "plugins/fprint_authenticator.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QTimer>

#include <QCoroDBusPendingCall>
#include <QCoroTimer>

#include "core/util/log.h"

using namespace Qt::StringLiterals;

namespace {
const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
// Method names, named here so that no awaited call builds a string inline.
const QString kGetDefaultDevice = QStringLiteral("GetDefaultDevice");
const QString kListEnrolledFingers = QStringLiteral("ListEnrolledFingers");
const QString kClaim = QStringLiteral("Claim");
const QString kRelease = QStringLiteral("Release");
const QString kVerifyStart = QStringLiteral("VerifyStart");
const QString kVerifyStop = QStringLiteral("VerifyStop");
// Short: fprintd answers these at once or not at all.
constexpr int kCallTimeoutMs = 5000;

LocalAuthResult failure(const QString &code, const QString &message)
{
    return {LocalAuthResult::Kind::Failure, code, message};
}
} // namespace

FprintAuthenticator::FprintAuthenticator(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

QCoro::Task<QDBusMessage> FprintAuthenticator::call(QString path, QString interface, QString method,
                                                    QVariantList arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    const QDBusPendingCall pending = m_bus.asyncCall(message, kCallTimeoutMs);
    co_return co_await pending;
}

QCoro::Task<std::optional<QString>> FprintAuthenticator::defaultDevice()
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    const QVariantList noArguments;
    const QDBusMessage reply = co_await call(kManagerPath, kManagerInterface, kGetDefaultDevice, noArguments);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<QStringList> FprintAuthenticator::enrolledFingers(QString device)
{
    // An empty user name means the user who asks.
    const QVariantList arguments{QString()};
    const QDBusMessage reply = co_await call(device, kDeviceInterface, kListEnrolledFingers, arguments);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QStringList();
    co_return reply.arguments().constFirst().toStringList();
}

QCoro::Task<bool> FprintAuthenticator::isDeviceSupported()
{
    const std::optional<QString> device = co_await defaultDevice();
    co_return device.has_value();
}

QCoro::Task<bool> FprintAuthenticator::canCheckBiometrics()
{
    const std::optional<QString> device = co_await defaultDevice();
    co_return device.has_value();
}

QCoro::Task<QStringList> FprintAuthenticator::enrolledBiometrics()
{
    const std::optional<QString> device = co_await defaultDevice();
    if (!device)
        co_return QStringList();
    const QStringList fingers = co_await enrolledFingers(*device);
    if (fingers.isEmpty())
        co_return QStringList();
    co_return QStringList{u"fingerprint"_s};
}

QCoro::Task<LocalAuthResult> FprintAuthenticator::authenticate(QString reason, LocalAuthOptions options)
{
    Q_UNUSED(reason);
    Q_UNUSED(options);
    if (m_busy)
        co_return failure(u"AlreadyInProgress"_s, u"another prompt is open"_s);
    const std::optional<QString> device = co_await defaultDevice();
    if (!device)
        co_return failure(u"NotAvailable"_s, u"no fingerprint reader"_s);
    const QStringList fingers = co_await enrolledFingers(*device);
    if (fingers.isEmpty())
        co_return failure(u"NotEnrolled"_s, u"no fingerprint enrolled"_s);

    m_busy = true;
    // GCC 12 cannot keep a braced list alive across co_await: name the arguments first.
    const QVariantList forCaller{QString()};
    const QDBusMessage claimed = co_await call(*device, kDeviceInterface, kClaim, forCaller);
    if (claimed.type() != QDBusMessage::ReplyMessage) {
        m_busy = false;
        logLine("AUTH", u"fingerprint reader not claimed: "_s + claimed.errorName());
        co_return failure(u"NotAvailable"_s, claimed.errorMessage());
    }
    const LocalAuthResult result = co_await verify(*device);
    const QVariantList noArguments;
    co_await call(*device, kDeviceInterface, kRelease, noArguments);
    m_busy = false;
    co_return result;
}

QCoro::Task<LocalAuthResult> FprintAuthenticator::verify(QString device)
{
    m_statuses.clear();
    m_bus.connect(kService, device, kDeviceInterface, u"VerifyStatus"_s, this, SLOT(onVerifyStatus(QString, bool)));
    const QVariantList anyFinger{u"any"_s};
    const QDBusMessage started = co_await call(device, kDeviceInterface, kVerifyStart, anyFinger);
    std::optional<LocalAuthResult> result;
    if (started.type() != QDBusMessage::ReplyMessage)
        result = failure(u"NotAvailable"_s, started.errorMessage());
    while (!result) {
        if (m_statuses.isEmpty()) {
            // A one-shot timer that a status cuts short: it fires once either way, so no wake-up can outlive the
            // wait (a signal awaited in a loop could be queued twice).
            QTimer wake;
            wake.setSingleShot(true);
            wake.start(m_scanTimeout);
            m_wake = &wake;
            co_await wake;
            m_wake = nullptr;
            if (m_statuses.isEmpty()) {
                result = failure(u"Timeout"_s, u"no finger was scanned"_s);
                break;
            }
            continue;
        }
        const Status status = m_statuses.dequeue();
        if (status.result == QLatin1String("verify-match"))
            result = LocalAuthResult{LocalAuthResult::Kind::Authenticated, {}, {}};
        else if (status.result == QLatin1String("verify-no-match"))
            result = LocalAuthResult{LocalAuthResult::Kind::NotAuthenticated, {}, {}};
        else if (status.result == QLatin1String("verify-disconnected"))
            result = failure(u"NotAvailable"_s, u"the reader was disconnected"_s);
        else if (status.done)
            result = failure(u"UnknownError"_s, status.result);
        // Otherwise a retry hint ("verify-retry-scan", ...): the reader keeps scanning.
    }
    if (started.type() == QDBusMessage::ReplyMessage) {
        const QVariantList noArguments;
        co_await call(device, kDeviceInterface, kVerifyStop, noArguments);
    }
    m_bus.disconnect(kService, device, kDeviceInterface, u"VerifyStatus"_s, this, SLOT(onVerifyStatus(QString, bool)));
    co_return *result;
}

void FprintAuthenticator::onVerifyStatus(const QString &result, bool done)
{
    m_statuses.enqueue({result, done});
    if (m_wake)
        m_wake->start(0);
}
