#pragma once

#include "core/platform/connectivity_backend.h"

// Connectivity that a test scripts. A new set of types takes effect, and is announced, on the next event-loop turn,
// as a platform's notification would arrive.
class FakeConnectivity : public ConnectivityBackend {
    Q_OBJECT
public:
    explicit FakeConnectivity(QList<ConnectionType> types = {ConnectionType::Wifi}, QObject *parent = nullptr);

    QList<ConnectionType> currentTypes() const override { return m_types; }
    void setTypes(QList<ConnectionType> types);

private:
    QList<ConnectionType> m_types;
};
