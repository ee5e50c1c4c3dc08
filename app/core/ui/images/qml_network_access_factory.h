#pragma once

#include <QList>
#include <QQmlNetworkAccessManagerFactory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <optional>

// The network access of QML itself (network images: bank logos, covers). The study service's hosts are trusted
// exactly as the HTTP client trusts them (the pinned roots, and in development builds the extra root); every other
// host through the system's store. No cookie is sent or kept, so the session never leaves through an image. A
// redirect that would move a request into or out of the study service's hosts is refused, as is one from https to
// http. Answers are kept in a bounded disk cache under the application-support folder.
//
// The engine may call create() from several threads; the factory's own state is fixed when it is made, but for the
// TLS context of the service's hosts, which the first request to them builds (once, whichever thread asks).
class QmlNetworkAccessFactory : public QQmlNetworkAccessManagerFactory {
public:
    struct Options {
        // The study service's base addresses (scheme, host and port are compared).
        QList<QUrl> serviceHosts;
        // None: CertPinning::defaultRoots(), read at the first request to a service host.
        std::optional<QList<QSslCertificate>> serviceRoots;
        // Each manager's cache is a folder of its own under this one.
        QString cacheDir;
        qint64 cacheBytesPerManager = 32 * 1024 * 1024;
    };

    // Env's primary and fallback addresses, the default roots and <application support>/qml_cache.
    static Options defaultOptions();

    explicit QmlNetworkAccessFactory(Options options);

    QNetworkAccessManager *create(QObject *parent) override;

    bool isServiceHost(const QUrl &url) const;
    // Trusts exactly the service roots. Built at the first request to a service host and kept: loading the TLS
    // library and reading the roots is work a start does not wait for.
    QSslConfiguration serviceTls() const;

private:
    Options m_options;
    mutable std::once_flag m_serviceTlsMade;
    // Even an empty QSslConfiguration loads the TLS backend, so none exists before the first request.
    mutable std::optional<QSslConfiguration> m_serviceTls;
    std::atomic<int> m_created{0};
};
