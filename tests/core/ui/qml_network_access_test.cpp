/*
 * Checks the network manager handed to QML: whom it trusts, that it drops cookies, where redirects
 * may lead and how it caches. Each test scripts answers on the local servers, builds a manager
 * through the fixture's factory and fetches with get(), which boils a reply down to a few plain
 * values. The evidence comes from both ends, the reply on one side and the requests the servers
 * recorded on the other. The second shows whether a request got through at all.
 */
#include "core/api/cert_pinning.h"
#include "core/ui/images/qml_network_access_factory.h"

#include <QDirIterator>
#include <QNetworkDiskCache>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>

#include "support/study_service_fixture.h"
#include "support/test_environment.h"
#include "support/wait_for.h"

namespace {
// The extra headers of the caller come first and the content type is appended to them. The body
// can be any text, because the tests compare bytes and do not decode a picture.
ScriptedAnswer image(QByteArray body, StudyHeaders headers = {})
{
    ScriptedAnswer a;
    a.headers = std::move(headers);
    a.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
    a.body = std::move(body);
    return a;
}

// QML's network access against the local study service: 127.0.0.1 is the service's host, 127.0.0.2 another site
// whose certificate comes from the same test root, which the system's store does not hold.
class QmlNetworkAccessTest : public StudyServiceFixture {
protected:
    // Each call replaces the fixture's factory. It is kept in a member because the cache test asks
    // the same factory for a second manager. The managers are created without a parent, so the
    // returned pointer is their one owner.
    std::unique_ptr<QNetworkAccessManager> managerTrusting(QList<QSslCertificate> roots)
    {
        QmlNetworkAccessFactory::Options options;
        // Only the primary address counts as the service; the fallback server is therefore a
        // foreign site to the manager.
        options.serviceHosts = {QUrl(primaryUrl())};
        options.serviceRoots = std::move(roots);
        options.cacheDir = cacheDir;
        factory = std::make_unique<QmlNetworkAccessFactory>(options);
        return std::unique_ptr<QNetworkAccessManager>(factory->create(nullptr));
    }

    // A copy of what the tests need, so that the reply can be deleted when get() returns. The
    // status stays 0 if no HTTP answer arrived, as after a failed handshake.
    struct Got {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        QByteArray body;
        bool fromCache = false;
    };

    Got get(QNetworkAccessManager &manager, const QUrl &url)
    {
        QNetworkRequest request(url);
        // An answer already in the cache is preferred to a new request, which the cache test
        // relies on when it fetches the same address twice.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        // This is EXPECT and not ASSERT because the function returns a value, and gtest's fatal
        // assertions need a void function.
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); })) << qPrintable(url.toString());
        Got got;
        got.error = reply->error();
        got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The body stays empty after an error, so a test that compares only the body also fails
        // when the request did.
        if (got.error == QNetworkReply::NoError)
            got.body = reply->readAll();
        got.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
        return got;
    }

    QString cacheDir = TestEnvironment::root() + QStringLiteral("/support/qml_cache");
    std::unique_ptr<QmlNetworkAccessFactory> factory;
};

TEST_F(QmlNetworkAccessTest, TheServicesHostIsTrustedByItsRootsAndEveryOtherHostByTheSystemsStore)
{
    primary.script("GET", QStringLiteral("/static/logo.png"), image("service logo"));
    fallback.script("GET", QStringLiteral("/static/logo.png"), image("other logo"));

    auto trusting = managerTrusting({root()});
    const Got service = get(*trusting, QUrl(primaryUrl() + QStringLiteral("/static/logo.png")));
    EXPECT_EQ(service.error, QNetworkReply::NoError);
    EXPECT_EQ(service.body, QByteArray("service logo"));
    // Another host is not trusted through the service's roots.
    const Got other = get(*trusting, QUrl(fallbackUrl() + QStringLiteral("/static/logo.png")));
    EXPECT_EQ(other.error, QNetworkReply::SslHandshakeFailedError);
    // The handshake ends before any HTTP is sent, so the server has no request on record.
    EXPECT_TRUE(fallback.received().isEmpty());

    // The service's host with only the pinned public roots: the test root is not among them.
    auto pinned = managerTrusting(CertPinning::pinnedRoots());
    EXPECT_EQ(get(*pinned, QUrl(primaryUrl() + QStringLiteral("/static/logo.png"))).error,
              QNetworkReply::SslHandshakeFailedError);
}

TEST_F(QmlNetworkAccessTest, NoCookieIsSentOrKept)
{
    // The cookie is valid for the whole site and for https, so a manager that kept it would send
    // it along with the request for b.png.
    primary.script("GET", QStringLiteral("/static/a.png"),
                   image("a", {{"Set-Cookie", "session=secret-value; Path=/; Secure; HttpOnly"}}));
    primary.script("GET", QStringLiteral("/static/b.png"), image("b"));
    auto manager = managerTrusting({root()});
    ASSERT_EQ(get(*manager, QUrl(primaryUrl() + QStringLiteral("/static/a.png"))).body, QByteArray("a"));
    ASSERT_EQ(get(*manager, QUrl(primaryUrl() + QStringLiteral("/static/b.png"))).body, QByteArray("b"));
    for (const ReceivedRequest &r : primary.received())
        EXPECT_TRUE(r.header("Cookie").isEmpty()) << qPrintable(r.path);
    // The jar is checked too: a cookie could be held there without having been sent.
    EXPECT_TRUE(manager->cookieJar()->cookiesForUrl(QUrl(primaryUrl())).isEmpty());
}

TEST_F(QmlNetworkAccessTest, ARedirectMayNotLeaveTheServicesHosts)
{
    ScriptedAnswer away;
    away.status = 302;
    away.headers = {{"Location", (fallbackUrl() + QStringLiteral("/static/x.png")).toUtf8()}};
    primary.script("GET", QStringLiteral("/static/away.png"), away);
    ScriptedAnswer within;
    within.status = 302;
    // The address is relative, so the redirect stays on the primary host and is followed to the
    // end; get() then returns the body of here.png.
    within.headers = {{"Location", "/static/here.png"}};
    primary.script("GET", QStringLiteral("/static/within.png"), within);
    primary.script("GET", QStringLiteral("/static/here.png"), image("here"));

    auto manager = managerTrusting({root()});
    EXPECT_NE(get(*manager, QUrl(primaryUrl() + QStringLiteral("/static/away.png"))).error, QNetworkReply::NoError);
    EXPECT_TRUE(fallback.received().isEmpty());
    EXPECT_EQ(get(*manager, QUrl(primaryUrl() + QStringLiteral("/static/within.png"))).body, QByteArray("here"));
}

TEST_F(QmlNetworkAccessTest, AnswersAreKeptInABoundedDiskCacheOfEachManager)
{
    // An hour of max-age allows the answer to be stored. The 4096 bytes make it possible to see
    // that the cached copy comes back whole.
    primary.script("GET", QStringLiteral("/static/cover.png"),
                   image(QByteArray(4096, 'c'), {{"Cache-Control", "max-age=3600"}}));
    auto first = managerTrusting({root()});
    // Both managers come from one factory with the same options, yet need directories of their
    // own: a QNetworkDiskCache cannot share its files with another one.
    std::unique_ptr<QNetworkAccessManager> second(factory->create(nullptr));
    const QUrl cover(primaryUrl() + QStringLiteral("/static/cover.png"));
    EXPECT_FALSE(get(*first, cover).fromCache);
    const Got again = get(*first, cover);
    EXPECT_TRUE(again.fromCache);
    EXPECT_EQ(again.body.size(), 4096);
    EXPECT_EQ(primary.received().size(), 1);

    auto *cache = qobject_cast<QNetworkDiskCache *>(first->cache());
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->cacheDirectory().startsWith(cacheDir));
    // managerTrusting() leaves the size alone, so the limit must equal the default of a freshly
    // made Options.
    EXPECT_EQ(cache->maximumCacheSize(), QmlNetworkAccessFactory::Options().cacheBytesPerManager);
    auto *other = qobject_cast<QNetworkDiskCache *>(second->cache());
    ASSERT_TRUE(other);
    EXPECT_NE(other->cacheDirectory(), cache->cacheDirectory());
    // At least one real file must lie below the directory, which shows that the cache wrote to
    // disk.
    QDirIterator files(cacheDir, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_TRUE(files.hasNext());
}
} // namespace
