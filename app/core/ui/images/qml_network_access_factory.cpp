#include "core/ui/images/qml_network_access_factory.h"

#include "core/api/cert_pinning.h"
#include "core/api/env.h"
#include "core/storage/app_paths.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// Gives no cookie and keeps none.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

class QmlNetworkAccessManager : public QNetworkAccessManager {
public:
    QmlNetworkAccessManager(const QmlNetworkAccessFactory &factory, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_factory(factory)
    {
        setCookieJar(new NoCookieJar(this));
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *outgoingData) override
    {
        QNetworkRequest request(original);
        const bool service = m_factory.isServiceHost(request.url());
        if (service)
            request.setSslConfiguration(m_factory.serviceTls());
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
        // A followed redirect keeps the first request's TLS settings: it may not cross between the service's hosts
        // and the others, or the service would be reached with the system's trust (or another host with the pins).
        const QmlNetworkAccessFactory *factory = &m_factory;
        const QUrl from = request.url();
        connect(reply, &QNetworkReply::redirected, reply, [reply, factory, from, service](const QUrl &to) {
            const QUrl target = from.resolved(to);
            const bool downgrade = from.scheme() == u"https" && target.scheme() != u"https";
            if (downgrade || factory->isServiceHost(target) != service)
                reply->abort();
            else
                Q_EMIT reply->redirectAllowed();
        });
        return reply;
    }

private:
    const QmlNetworkAccessFactory &m_factory;
};
} // namespace

QmlNetworkAccessFactory::Options QmlNetworkAccessFactory::defaultOptions()
{
    Options options;
    const Env &env = Env::instance();
    options.serviceHosts = {QUrl(env.primaryBaseUrl()), QUrl(env.fallbackBaseUrl())};
    options.cacheDir = AppPaths::applicationSupport() + QStringLiteral("/qml_cache");
    return options;
}

QmlNetworkAccessFactory::QmlNetworkAccessFactory(Options options)
    : m_options(std::move(options))
{
}

QSslConfiguration QmlNetworkAccessFactory::serviceTls() const
{
    std::call_once(m_serviceTlsMade, [this] {
        m_serviceTls = CertPinning::createSecurityContext(m_options.serviceRoots ? *m_options.serviceRoots
                                                                                 : CertPinning::defaultRoots());
    });
    return *m_serviceTls;
}

bool QmlNetworkAccessFactory::isServiceHost(const QUrl &url) const
{
    for (const QUrl &host : m_options.serviceHosts) {
        if (host.isValid() && url.scheme().compare(host.scheme(), Qt::CaseInsensitive) == 0 &&
            url.host().compare(host.host(), Qt::CaseInsensitive) == 0 && url.port(443) == host.port(443))
            return true;
    }
    return false;
}

QNetworkAccessManager *QmlNetworkAccessFactory::create(QObject *parent)
{
    auto *manager = new QmlNetworkAccessManager(*this, parent);
    if (!m_options.cacheDir.isEmpty()) {
        // Managers of different threads do not share a cache folder: each cache assumes it is alone in its own.
        const QString dir = m_options.cacheDir + u'/' + QString::number(m_created++);
        if (AppPaths::ensurePrivateDir(dir)) {
            auto *cache = new QNetworkDiskCache(manager);
            cache->setCacheDirectory(dir);
            cache->setMaximumCacheSize(m_options.cacheBytesPerManager);
            manager->setCache(cache);
        }
    }
    return manager;
}
