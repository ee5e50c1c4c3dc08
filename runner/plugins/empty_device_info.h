#pragma once

#include "core/platform/device_info.h"

// The desktop program sends no device details.
class EmptyDeviceInfo : public DeviceInfo {
public:
    QMap<QString, QString> details() const override { return {}; }
};
