#pragma once

#include "core/platform/connectivity_backend.h"

// Connectivity from QNetworkInformation. Where no backend loads (containers and CI have no NetworkManager), the
// platform cannot tell and reports {Unknown}.
//
// Loading the backend plug-in (and its bus connection) takes several milliseconds, so it is not done while the
// program starts: it happens at the first turn of the event loop, when the start waits on the keychain and the
// database, or at once when someone asks before that.
class NetworkInformationConnectivity : public ConnectivityBackend {
    Q_OBJECT
public:
    explicit NetworkInformationConnectivity(QObject *parent = nullptr);

    QList<ConnectionType> currentTypes() const override;

private:
    void load();
    QList<ConnectionType> readTypes() const;
    void report();

    bool m_loaded = false;
    bool m_hasBackend = false;
    QList<ConnectionType> m_last;
};
