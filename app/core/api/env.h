#pragma once

#include <QString>

// The two base addresses of the study service (https scheme and host, no trailing "/") and which one is active.
// Every request of the client and every absolute address built elsewhere (media, web pages, lecture streams) starts
// from activeProdBaseUrl(), read at the moment it is built. Each launch starts on the primary; only the failover
// toggles it.
class Env {
public:
    // The process's addresses: the build settings, or in development builds the environment's overrides.
    static Env &instance();

    Env(QString primaryBaseUrl, QString fallbackBaseUrl);

    QString activeProdBaseUrl() const { return m_active; }
    QString primaryBaseUrl() const { return m_primary; }
    QString fallbackBaseUrl() const { return m_fallback; }
    bool isOnFallback() const { return m_active == m_fallback; }
    bool switchToOtherHost();

private:
    QString m_primary;
    QString m_fallback;
    QString m_active;
};
