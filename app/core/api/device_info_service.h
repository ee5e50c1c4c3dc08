#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

class DeviceInfo;

// The optional details of this device that the client sends as headers and the sign-in adds to its body. The
// platform gives them (PlatformServices' DeviceInfo); none is installed on Linux, so both are empty here.
class DeviceInfoService {
public:
    static DeviceInfoService &instance();

    explicit DeviceInfoService(const DeviceInfo *source = nullptr);

    // Computed once, then remembered.
    QMap<QString, QString> payload();
    // One header per known detail, in a fixed order; empty when the details are empty.
    QList<QPair<QByteArray, QByteArray>> headers();

private:
    const DeviceInfo *m_source = nullptr;
    bool m_useInstalled = false;
    std::optional<QMap<QString, QString>> m_details;
};
