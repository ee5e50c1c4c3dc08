#pragma once

#include "core/platform/connectivity_backend.h"

// Connectivity from QNetworkInformation. Where no backend loads (containers and CI have no NetworkManager), the
// platform cannot tell and reports {Unknown}.
class NetworkInformationConnectivity : public ConnectivityBackend {
    Q_OBJECT
public:
    explicit NetworkInformationConnectivity(QObject *parent = nullptr);

    QList<ConnectionType> currentTypes() const override;

private:
    void report();

    bool m_hasBackend = false;
    QList<ConnectionType> m_last;
};
