#pragma once

#include "core/api/http_failure.h"

#include <QList>
#include <QNetworkCookie>

class AppCookieJar;
class Env;

// Moves the client to the other base address when a connection fails, and carries the session cookie across so that
// a switch does not sign the user out.
class HostFailover {
public:
    HostFailover(Env &env, AppCookieJar &jar);

    // A failure at the connection level: a connect time-out, a connection error, or an unknown failure with a socket
    // or TLS cause. Send and receive time-outs, bad answers (500 and up), bad certificates and cancellations never
    // qualify: the request may have reached the service.
    static bool qualifies(const HttpFailure &failure);

    // Toggles the active host, carries the cookies over, logs the new base.
    bool switchHost();

    // When exactly one of the two hosts has cookies, copies them to the other as host-only session cookies. Never
    // overwrites what a host already holds; failures are logged and swallowed.
    void syncCookies();

    // Copies of the cookies without domain and expiry (so each becomes a session cookie of exactly the host it is
    // saved for), keeping name, value, http-only, secure and the path ("/" when it has none). Order is kept.
    static QList<QNetworkCookie> _rehost(const QList<QNetworkCookie> &cookies);

private:
    Env &m_env;
    AppCookieJar &m_jar;
};
