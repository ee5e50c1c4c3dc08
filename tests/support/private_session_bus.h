#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <memory>

// A D-Bus daemon of the test's own, so a test can put fake system services on a bus without touching the machine's.
class PrivateSessionBus {
public:
    // None when no dbus-daemon can be started here; the caller skips.
    static std::unique_ptr<PrivateSessionBus> start();
    ~PrivateSessionBus();

    QString address() const { return m_address; }
    // A new connection to the bus under a name unique in this process.
    QDBusConnection connect(const QString &name);

private:
    PrivateSessionBus() = default;

    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
