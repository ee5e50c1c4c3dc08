#include "core/api/env.h"

#include "core/config/build_info.h"

#include <utility>

namespace {
QString trimmedBase(QString url)
{
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString primaryDefault()
{
#ifdef TORVANE_DEV_OVERRIDES
    const QString override = qEnvironmentVariable("TORVANE_PRIMARY_BASE_URL");
    if (!override.isEmpty())
        return override;
#endif
    return BuildInfo::primaryBaseUrl();
}

QString fallbackDefault()
{
#ifdef TORVANE_DEV_OVERRIDES
    const QString override = qEnvironmentVariable("TORVANE_FALLBACK_BASE_URL");
    if (!override.isEmpty())
        return override;
#endif
    return BuildInfo::fallbackBaseUrl();
}
} // namespace

Env &Env::instance()
{
    static Env env(primaryDefault(), fallbackDefault());
    return env;
}

Env::Env(QString primaryBaseUrl, QString fallbackBaseUrl)
    : m_primary(trimmedBase(std::move(primaryBaseUrl)))
    , m_fallback(trimmedBase(std::move(fallbackBaseUrl)))
    , m_active(m_primary)
{
}

bool Env::switchToOtherHost()
{
    m_active = m_active == m_primary ? m_fallback : m_primary;
    return true;
}
