#include "core/api/host_failover.h"

#include "core/api/app_cookie_jar.h"
#include "core/api/env.h"
#include "core/util/log.h"

#include <QUrl>

#include <exception>

HostFailover::HostFailover(Env &env, AppCookieJar &jar)
    : m_env(env)
    , m_jar(jar)
{
}

bool HostFailover::qualifies(const HttpFailure &failure)
{
    using Kind = HttpFailure::Kind;
    switch (failure.kind) {
    case Kind::ConnectTimeout:
    case Kind::ConnectionError:
        return true;
    case Kind::Unknown:
        return failure.cause != HttpFailure::Cause::None;
    default:
        return false;
    }
}

bool HostFailover::switchHost()
{
    m_env.switchToOtherHost();
    syncCookies();
    logLine("HOST", u"switched to " + m_env.activeProdBaseUrl());
    return true;
}

void HostFailover::syncCookies()
{
    try {
        const QUrl primary(m_env.primaryBaseUrl() + u'/');
        const QUrl fallback(m_env.fallbackBaseUrl() + u'/');
        const QList<QNetworkCookie> onPrimary = m_jar.cookiesForUrl(primary);
        const QList<QNetworkCookie> onFallback = m_jar.cookiesForUrl(fallback);
        if (onPrimary.isEmpty() && !onFallback.isEmpty()) {
            m_jar.setCookiesFromUrl(_rehost(onFallback), primary);
            logLine("HOST", u"carried session onto " + primary.host());
        } else if (onFallback.isEmpty() && !onPrimary.isEmpty()) {
            m_jar.setCookiesFromUrl(_rehost(onPrimary), fallback);
            logLine("HOST", u"carried session onto " + fallback.host());
        }
    } catch (const std::exception &e) {
        logLine("HOST", u"cookie sync failed: " + QString::fromUtf8(e.what()));
    }
}

QList<QNetworkCookie> HostFailover::_rehost(const QList<QNetworkCookie> &cookies)
{
    QList<QNetworkCookie> result;
    result.reserve(cookies.size());
    for (const QNetworkCookie &cookie : cookies) {
        QNetworkCookie copy(cookie.name(), cookie.value());
        copy.setHttpOnly(cookie.isHttpOnly());
        copy.setSecure(cookie.isSecure());
        copy.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
        result.append(copy);
    }
    return result;
}
