#include "core/offline/device_storage.h"

#include "core/offline/models/download_state.h"
#include "core/platform/platform_services.h"

#include <QVariantMap>

#include <cmath>
#include <exception>

std::optional<qint64> DeviceStorage::freeBytes(const QString &path)
{
    std::optional<QVariant> answer;
    try {
        answer = PlatformServices::instance().invokeMethod(QString::fromLatin1(kChannel), QStringLiteral("freeBytes"),
                                                           QVariantMap{{QStringLiteral("path"), path}});
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!answer || !answer->isValid())
        return std::nullopt;
    switch (answer->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: {
        bool ok = false;
        const qint64 n = answer->toLongLong(&ok);
        if (!ok || n < 0)
            return std::nullopt;
        return n;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = answer->toDouble();
        if (!std::isfinite(d) || d < 0 || d >= 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    default:
        return std::nullopt;
    }
}

QString DeviceStorage::formatBytes(qint64 bytes)
{
    const double b = double(bytes);
    if (bytes >= 1073741824)
        return toFixed1(b / 1073741824.0) + QStringLiteral(" GB");
    if (bytes < 1048576)
        return QString::number(static_cast<qint64>(std::round(b / 1024.0))) + QStringLiteral(" KB");
    return QString::number(static_cast<qint64>(std::round(b / 1048576.0))) + QStringLiteral(" MB");
}
