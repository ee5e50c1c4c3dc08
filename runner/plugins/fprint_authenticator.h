#pragma once

#include "core/platform/local_authenticator.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <optional>

// Fingerprint authentication through fprintd on the system bus. Without fprintd, without a reader or without an
// enrolled print the machine reports no support and a prompt fails with "NotAvailable" or "NotEnrolled". Every bus
// call has a time-out, so a missing or stuck daemon never holds a caller.
class FprintAuthenticator : public QObject, public LocalAuthenticator {
    Q_OBJECT
public:
    explicit FprintAuthenticator(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<QStringList> enrolledBiometrics() override;
    // fprintd checks fingerprints only: the device password is not offered, whatever the options say.
    QCoro::Task<LocalAuthResult> authenticate(QString reason, LocalAuthOptions options) override;

    // How long one scan may take before the prompt gives up.
    void setScanTimeout(std::chrono::milliseconds timeout) { m_scanTimeout = timeout; }

private Q_SLOTS:
    void onVerifyStatus(const QString &result, bool done);

private:
    QCoro::Task<QDBusMessage> call(QString path, QString interface, QString method, QVariantList arguments);
    // The default reader's object path; none without fprintd or a reader.
    QCoro::Task<std::optional<QString>> defaultDevice();
    QCoro::Task<QStringList> enrolledFingers(QString device);
    QCoro::Task<LocalAuthResult> verify(QString device);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_scanTimeout = std::chrono::seconds(30);
    bool m_busy = false;
    struct Status {
        QString result;
        bool done = false;
    };
    QQueue<Status> m_statuses;
    QPointer<QTimer> m_wake;
};
