#include "support/private_session_bus.h"

#include <QStandardPaths>

#include "support/wait_for.h"

std::unique_ptr<PrivateSessionBus> PrivateSessionBus::start()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return nullptr;
    std::unique_ptr<PrivateSessionBus> bus(new PrivateSessionBus);
    bus->m_daemon.start(daemon,
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!bus->m_daemon.waitForStarted(5000))
        return nullptr;
    const bool printed = waitUntil([&bus] { return bus->m_daemon.canReadLine(); }, std::chrono::seconds(5));
    if (!printed)
        return nullptr;
    bus->m_address = QString::fromUtf8(bus->m_daemon.readLine()).trimmed();
    return bus;
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

QDBusConnection PrivateSessionBus::connect(const QString &name)
{
    const QString unique = name + u'-' + QString::number(reinterpret_cast<quintptr>(this), 16);
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}
