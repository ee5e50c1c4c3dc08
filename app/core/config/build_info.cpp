#include "core/config/build_info.h"

#include "core/config/build_settings.h"

namespace BuildInfo {
QString version()
{
    return QString::fromLatin1(BuildSettings::version);
}
QString buildNumber()
{
    return QString::fromLatin1(BuildSettings::buildNumber);
}
QString primaryBaseUrl()
{
    return QString::fromUtf8(BuildSettings::primaryBaseUrl);
}
QString fallbackBaseUrl()
{
    return QString::fromUtf8(BuildSettings::fallbackBaseUrl);
}
QString signupUrl()
{
    return QString::fromUtf8(BuildSettings::signupUrl);
}
QString downloadUrl()
{
    return QString::fromUtf8(BuildSettings::downloadUrl);
}
QString crashEndpoint()
{
    return QString::fromUtf8(BuildSettings::crashEndpoint);
}
QString dictionaryUrl()
{
    return QString::fromUtf8(BuildSettings::dictionaryUrl);
}
QString dictionaryName()
{
    return QString::fromUtf8(BuildSettings::dictionaryName);
}
QString aiChatUrl()
{
    return QString::fromUtf8(BuildSettings::aiChatUrl);
}
QString aiChatName()
{
    return QString::fromUtf8(BuildSettings::aiChatName);
}
bool devOverrides()
{
#ifdef TORVANE_DEV_OVERRIDES
    return true;
#else
    return false;
#endif
}
} // namespace BuildInfo
