#include "plugins/build_app_info.h"

#include "core/config/build_info.h"

QString BuildAppInfo::version() const
{
    return BuildInfo::version();
}

QString BuildAppInfo::buildNumber() const
{
    return BuildInfo::buildNumber();
}

QString BuildAppInfo::osName() const
{
    return QStringLiteral("linux");
}
