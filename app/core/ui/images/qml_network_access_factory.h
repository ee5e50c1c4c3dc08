#pragma once

#include <QList>
#include <QQmlNetworkAccessManagerFactory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>

// The network access of QML itself (network images: bank logos, covers). The study service's hosts are trusted
// exactly as the HTTP client trusts them (the pinned roots, and in development builds the extra root); every other
// host through the system's store. No cookie is sent or kept, so the session never leaves through an image. A
// redirect that would move a request into or out of the study service's hosts is refused, as is one from https to
// http. Answers are kept in a bounded disk cache under the application-support folder.
//
// The engine may call create() from several threads; the factory's own state is fixed when it is made.
class QmlNetworkAccessFactory : public QQmlNetworkAccessManagerFactory {
public:
    struct Options {
        // The study service's base addresses (scheme, host and port are compared).
        QList<QUrl> serviceHosts;
        QList<QSslCertificate> serviceRoots;
        // Each manager's cache is a folder of its own under this one.
        QString cacheDir;
        qint64 cacheBytesPerManager = 32 * 1024 * 1024;
    };

    // Env's primary and fallback addresses, CertPinning::defaultRoots() and <application support>/qml_cache.
    static Options defaultOptions();

    explicit QmlNetworkAccessFactory(Options options);

    QNetworkAccessManager *create(QObject *parent) override;

    bool isServiceHost(const QUrl &url) const;
    QSslConfiguration serviceTls() const { return m_serviceTls; }

private:
    Options m_options;
    QSslConfiguration m_serviceTls;
    std::atomic<int> m_created{0};
};
