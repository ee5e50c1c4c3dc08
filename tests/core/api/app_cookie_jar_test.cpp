#include "core/api/app_cookie_jar.h"

#include "support/test_environment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
const QUrl kPrimary(QStringLiteral("https://127.0.0.1:4431/"));
const QUrl kFallback(QStringLiteral("https://127.0.0.2:4432/"));

QString dir()
{
    return TestEnvironment::root() + QStringLiteral("/support/.cookies");
}

std::unique_ptr<AppCookieJar> openJar()
{
    QString error;
    auto jar = AppCookieJar::open(dir(), &error);
    EXPECT_TRUE(jar) << error.toStdString();
    return jar;
}

unsigned mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

QList<QNetworkCookie> parse(const char *setCookie)
{
    return QNetworkCookie::parseCookies(QByteArray(setCookie));
}

QStringList names(const QList<QNetworkCookie> &cookies)
{
    QStringList result;
    for (const QNetworkCookie &cookie : cookies)
        result.append(QString::fromUtf8(cookie.name() + '=' + cookie.value()));
    return result;
}

TEST(AppCookieJar, SessionCookiesSurviveARestartInPrivateFiles)
{
    {
        auto jar = openJar();
        ASSERT_TRUE(jar->setCookiesFromUrl(parse("session=abc; Path=/; HttpOnly; Secure"), kPrimary));
    }
    auto reopened = openJar();
    const QList<QNetworkCookie> cookies = reopened->cookiesForUrl(kPrimary);
    ASSERT_EQ(names(cookies), QStringList{QStringLiteral("session=abc")});
    EXPECT_TRUE(cookies.first().isHttpOnly());
    EXPECT_TRUE(cookies.first().isSecure());
    EXPECT_TRUE(cookies.first().isSessionCookie());
    // Host-only: not sent to the other address.
    EXPECT_TRUE(reopened->cookiesForUrl(kFallback).isEmpty());

    EXPECT_EQ(mode(dir()), 0700u);
    const QStringList files = QDir(dir()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(mode(dir() + u'/' + files.first()), 0600u);
}

TEST(AppCookieJar, ExpiredCookiesAreSentUntilTheirHostIsWrittenAgain)
{
    const QByteArray past = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::RFC2822Date).toLatin1();
    const QByteArray future = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::RFC2822Date).toLatin1();
    {
        auto jar = openJar();
        jar->setCookiesFromUrl(parse(QByteArray("old=1; Path=/; Expires=" + future).constData()), kPrimary);
        // The same name, domain and path replaces it, although its expiry has passed; it is still sent.
        jar->setCookiesFromUrl(parse(QByteArray("old=2; Path=/; Expires=" + past).constData()), kPrimary);
        EXPECT_EQ(names(jar->cookiesForUrl(kPrimary)), QStringList{QStringLiteral("old=2")});
    }
    // Writing the host's file left it out.
    EXPECT_TRUE(openJar()->cookiesForUrl(kPrimary).isEmpty());
}

TEST(AppCookieJar, MatchesPathAndSecureFlag)
{
    auto jar = openJar();
    jar->setCookiesFromUrl(parse("root=r; Path=/"), kPrimary);
    jar->setCookiesFromUrl(parse("api=a; Path=/api"), kPrimary);
    jar->setCookiesFromUrl(parse("api=b; Path=/api/v2"), kPrimary);
    jar->setCookiesFromUrl(parse("sec=s; Path=/; Secure"), kPrimary);

    EXPECT_EQ(names(jar->cookiesForUrl(QUrl(QStringLiteral("https://127.0.0.1/api/v2/x")))),
              (QStringList{QStringLiteral("api=b"), QStringLiteral("api=a"), QStringLiteral("root=r"),
                           QStringLiteral("sec=s")}));
    EXPECT_EQ(names(jar->cookiesForUrl(QUrl(QStringLiteral("https://127.0.0.1/apix")))),
              (QStringList{QStringLiteral("root=r"), QStringLiteral("sec=s")}));
    EXPECT_EQ(names(jar->cookiesForUrl(QUrl(QStringLiteral("http://127.0.0.1/")))),
              QStringList{QStringLiteral("root=r")});
}

TEST(AppCookieJar, RejectsCookiesForAnotherDomain)
{
    auto jar = openJar();
    EXPECT_FALSE(jar->setCookiesFromUrl(parse("evil=1; Domain=example.com; Path=/"), kPrimary));
    EXPECT_TRUE(jar->cookiesForUrl(QUrl(QStringLiteral("https://example.com/"))).isEmpty());
}

TEST(AppCookieJar, ClearWipesEveryHost)
{
    {
        auto jar = openJar();
        jar->setCookiesFromUrl(parse("session=p; Path=/"), kPrimary);
        jar->setCookiesFromUrl(parse("session=f; Path=/"), kFallback);
        ASSERT_EQ(QDir(dir()).entryList(QDir::Files).size(), 2);
        jar->clear();
        EXPECT_TRUE(jar->cookiesForUrl(kPrimary).isEmpty());
        EXPECT_TRUE(jar->cookiesForUrl(kFallback).isEmpty());
    }
    EXPECT_TRUE(QDir(dir()).entryList(QDir::Files).isEmpty());
    auto reopened = openJar();
    EXPECT_TRUE(reopened->cookiesForUrl(kPrimary).isEmpty());
    EXPECT_TRUE(reopened->cookiesForUrl(kFallback).isEmpty());
}

TEST(AppCookieJar, FailsWhenTheFolderCannotBePrepared)
{
    QFile blocker(TestEnvironment::root() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(AppCookieJar::open(blocker.fileName() + QStringLiteral("/.cookies"), &error));
    EXPECT_FALSE(error.isEmpty());
}
} // namespace
