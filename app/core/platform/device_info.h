#pragma once

#include <QMap>
#include <QString>

#include "core/torvane_export.h"

// Details of this machine that may be sent as request headers. Empty on platforms that send none.
class TORVANE_EXPORT DeviceInfo {
public:
    virtual ~DeviceInfo() = default;
    virtual QMap<QString, QString> details() const = 0;
};
