#include "core/api/device_info_service.h"

#include "core/platform/platform_services.h"

DeviceInfoService &DeviceInfoService::instance()
{
    static DeviceInfoService service = [] {
        DeviceInfoService s;
        s.m_useInstalled = true;
        return s;
    }();
    return service;
}

DeviceInfoService::DeviceInfoService(const DeviceInfo *source)
    : m_source(source)
{
}

QMap<QString, QString> DeviceInfoService::payload()
{
    if (!m_details) {
        const DeviceInfo *source = m_useInstalled ? PlatformServices::instance().deviceInfo() : m_source;
        m_details = source ? source->details() : QMap<QString, QString>();
    }
    return *m_details;
}

QList<QPair<QByteArray, QByteArray>> DeviceInfoService::headers()
{
    static const QPair<const char *, const char *> kHeaders[] = {
        {"device_model", "X-Device-Model"}, {"device_manufacturer", "X-Device-Manufacturer"},
        {"os_version", "X-Device-OS"},      {"is_physical", "X-Device-Physical"},
        {"device_build", "X-Device-Build"}, {"device_fingerprint", "X-Device-Fingerprint"},
    };
    const QMap<QString, QString> details = payload();
    QList<QPair<QByteArray, QByteArray>> result;
    for (const auto &[key, header] : kHeaders) {
        const auto it = details.constFind(QString::fromLatin1(key));
        if (it != details.constEnd())
            result.append({QByteArray(header), it.value().toUtf8()});
    }
    return result;
}
