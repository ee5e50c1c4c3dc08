#pragma once

#include <QMap>
#include <QString>

// Details of this machine that may be sent as request headers. Empty on platforms that send none.
class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;
    virtual QMap<QString, QString> details() const = 0;
};
