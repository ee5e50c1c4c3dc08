#pragma once

#include <QList>
#include <QObject>

#include "core/torvane_export.h"

// The kinds of connection the platform can report. An empty list, or a list holding only None, means no connection.
enum class ConnectionType { None, Wifi, Ethernet, Mobile, Vpn, Bluetooth, Other, Unknown };

// The platform's connectivity status with change notifications. A platform that cannot tell reports {Unknown},
// which counts as connected: the service is then tried and its failures decide.
class TORVANE_EXPORT ConnectivityBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ConnectivityBackend() override = default;

    virtual QList<ConnectionType> currentTypes() const = 0;

Q_SIGNALS:
    void typesChanged(const QList<ConnectionType> &types);
};
