/*
 * Turns Qt's reachability and transport medium into the one-entry list of connection types that
 * listeners receive. A deferred load picks the backend, takes a first reading into m_last and
 * connects Qt's two change signals to the report step. That step reads again and emits only when
 * the list differs from m_last. A query takes a fresh reading too, and does not rely on m_last.
 */
#include "plugins/network_information_connectivity.h"

#include <QNetworkInformation>
#include <QTimer>

#include "core/util/log.h"

namespace {
ConnectionType typeOf(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectionType::Ethernet;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectionType::Mobile;
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectionType::Wifi;
    case QNetworkInformation::TransportMedium::Bluetooth:
        return ConnectionType::Bluetooth;
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    // Connected over a medium the backend does not name.
    return ConnectionType::Other;
}
} // namespace

NetworkInformationConnectivity::NetworkInformationConnectivity(QObject *parent)
    : ConnectivityBackend(parent)
{
    // The timer fires only once an event loop runs; with this object as its context, it is dropped
    // if the object goes first.
    QTimer::singleShot(0, this, [this] { load(); });
}

void NetworkInformationConnectivity::load()
{
    // Both the timer and an early query come here; without this guard the signals would be
    // connected twice.
    if (m_loaded)
        return;
    // Set before the outcome is known, so a failed load is final and not tried again.
    m_loaded = true;
    m_hasBackend = QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend();
    if (!m_hasBackend) {
        logLine("NET", QStringLiteral("no connectivity backend; connectivity is unknown"));
        m_last = readTypes();
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    logLine("NET", QStringLiteral("connectivity backend: ") + info->backendName());
    // Read before connecting, so the first signal is compared with a real state and not with an
    // empty list.
    m_last = readTypes();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationConnectivity::report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &NetworkInformationConnectivity::report);
}

QList<ConnectionType> NetworkInformationConnectivity::currentTypes() const
{
    // Asked before the deferred load ran: loading now is the only way to answer truly.
    const_cast<NetworkInformationConnectivity *>(this)->load();
    return readTypes();
}

QList<ConnectionType> NetworkInformationConnectivity::readTypes() const
{
    const QNetworkInformation *info = m_hasBackend ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return {ConnectionType::Unknown};
    // Reachability decides before the medium does: a network without internet access still counts
    // as connected, so Site over WiFi gives {Wifi}.
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Unknown:
        return {ConnectionType::Unknown};
    case QNetworkInformation::Reachability::Disconnected:
        return {ConnectionType::None};
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        break;
    }
    if (!info->supports(QNetworkInformation::Feature::TransportMedium))
        return {ConnectionType::Other};
    return {typeOf(info->transportMedium())};
}

void NetworkInformationConnectivity::report()
{
    const QList<ConnectionType> types = readTypes();
    // Reachability and medium often change together; listeners hear one change.
    if (types == m_last)
        return;
    // Stored before emitting, so a report set off by a listener compares with the new list.
    m_last = types;
    Q_EMIT typesChanged(types);
}
