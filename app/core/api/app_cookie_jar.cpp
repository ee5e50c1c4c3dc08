/*
 * Keeps the cookies in the base class's list and mirrors them to disk, one file per host. Opening
 * a jar prepares the folder and loads its files into that list, from which requests are then
 * answered. A change goes to memory first, and the host's file is then rewritten from the list, so
 * that order matters. A file that cannot be read or written is logged, and the jar carries on with
 * what it has in memory.
 */
#include "core/api/app_cookie_jar.h"

#include "core/storage/app_paths.h"
#include "core/util/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace {
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QString kSuffix = QStringLiteral(".cookies");

// Names and paths compare case-sensitively, domains do not. ".example.com" and "example.com" count
// as different cookies here, although hostOf gives them the same file.
bool sameIdentity(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.name() == b.name() && a.domain().compare(b.domain(), Qt::CaseInsensitive) == 0 && a.path() == b.path();
}

bool domainMatches(const QString &host, const QString &domain)
{
    // A leading dot admits subdomains. The suffix test keeps the dot, so ".example.com" matches
    // "example.com" and "a.example.com" but not "badexample.com".
    if (domain.startsWith(u'.')) {
        const QString bare = domain.mid(1);
        return host.compare(bare, Qt::CaseInsensitive) == 0 || host.endsWith(domain, Qt::CaseInsensitive);
    }
    return host.compare(domain, Qt::CaseInsensitive) == 0;
}

bool pathMatches(const QString &requestPath, const QString &cookiePath)
{
    if (cookiePath.isEmpty() || cookiePath == u"/")
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    // A prefix must end at a segment boundary: "/api" covers "/api" and "/api/ping" but not
    // "/apix". The sizes differ once the last test is reached, so at() stays within the request
    // path.
    return requestPath.size() == cookiePath.size() || cookiePath.endsWith(u'/') ||
           requestPath.at(cookiePath.size()) == u'/';
}
} // namespace

QString AppCookieJar::defaultDirectory()
{
    return AppPaths::applicationSupport() + QStringLiteral("/.cookies");
}

AppCookieJar *AppCookieJar::instance(QString *error)
{
    // Kept for the life of the process, never destroyed: web views and the client read it until exit.
    static AppCookieJar *jar = nullptr;
    // A failed open leaves the pointer null, so the next call tries again.
    if (!jar)
        jar = open(defaultDirectory(), error).release();
    return jar;
}

std::unique_ptr<AppCookieJar> AppCookieJar::open(const QString &directory, QString *error)
{
    if (!AppPaths::ensurePrivateDir(directory)) {
        if (error)
            *error = u"cannot prepare the cookie folder " + directory;
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<AppCookieJar> jar(new AppCookieJar(directory));
    jar->load();
    return jar;
}

AppCookieJar::AppCookieJar(QString directory)
    : m_directory(std::move(directory))
{
}

QString AppCookieJar::hostOf(const QNetworkCookie &cookie)
{
    QString host = cookie.domain().toLower();
    if (host.startsWith(u'.'))
        host.remove(0, 1);
    return host;
}

QString AppCookieJar::fileFor(const QString &host) const
{
    // Host names are ASCII after IDNA; percent-encoding keeps anything else (":" of IPv6, "/") out of the name.
    return m_directory + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(host)) + kSuffix;
}

void AppCookieJar::load()
{
    QList<QNetworkCookie> all;
    const QStringList files = QDir(m_directory).entryList({u'*' + kSuffix}, QDir::Files);
    for (const QString &name : files) {
        QFile file(m_directory + u'/' + name);
        if (!file.open(QIODevice::ReadOnly)) {
            logLine("COOKIE", u"cannot read " + name);
            continue;
        }
        // Each line holds one cookie in Set-Cookie form, as writeHost wrote it.
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty())
                all += QNetworkCookie::parseCookies(line);
        }
    }
    replaceAll(all);
}

void AppCookieJar::replaceAll(const QList<QNetworkCookie> &cookies)
{
    setAllCookies(cookies);
    ++m_generation;
    m_lastMatch.reset();
}

QList<QNetworkCookie> AppCookieJar::cookiesForUrl(const QUrl &url) const
{
    const QString host = url.host();
    // An address without a path is matched as "/", the path a request for it would carry.
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const bool https = url.scheme() == u"https";
    // Requests go to the same few addresses while the cookies stay as they are: the last answer is kept until a
    // cookie changes.
    if (m_lastMatch && m_lastMatch->generation == m_generation && m_lastMatch->https == https &&
        m_lastMatch->host == host && m_lastMatch->path == path)
        return m_lastMatch->cookies;
    QList<QNetworkCookie> result;
    for (const QNetworkCookie &cookie : allCookies()) {
        if (cookie.isSecure() && !https)
            continue;
        if (!domainMatches(host, cookie.domain()) || !pathMatches(path, cookie.path()))
            continue;
        result.append(cookie);
    }
    // Longer paths first, as the cookie rules order them.
    std::stable_sort(result.begin(), result.end(), [](const QNetworkCookie &a, const QNetworkCookie &b) {
        return a.path().size() > b.path().size();
    });
    m_lastMatch = Match{m_generation, host, path, https, result};
    return result;
}

void AppCookieJar::storeOne(const QNetworkCookie &cookie)
{
    QList<QNetworkCookie> cookies = allCookies();
    cookies.removeIf([&](const QNetworkCookie &stored) { return sameIdentity(stored, cookie); });
    // A past expiry does not delete: the cookie is replaced and kept in memory; writing its host's file drops it.
    cookies.append(cookie);
    replaceAll(cookies);
}

bool AppCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    QSet<QString> touched;
    for (QNetworkCookie cookie : cookieList) {
        // Fills in a missing domain or path from the address, so it has to run before the
        // validation and before the identity is compared.
        cookie.normalize(url);
        if (!validateCookie(cookie, url))
            continue;
        storeOne(cookie);
        touched.insert(hostOf(cookie));
    }
    // Written after the loop so that several cookies for one host cost one file write.
    for (const QString &host : std::as_const(touched))
        writeHost(host);
    return !touched.isEmpty();
}

// Stores the cookie as given, with no address to complete it from: domain and path must already be
// set.
bool AppCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    storeOne(cookie);
    writeHost(hostOf(cookie));
    return true;
}

bool AppCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    QList<QNetworkCookie> cookies = allCookies();
    const qsizetype removed =
        cookies.removeIf([&](const QNetworkCookie &stored) { return sameIdentity(stored, cookie); });
    // Without a match, the list, the kept match and the file stay untouched.
    if (removed == 0)
        return false;
    replaceAll(cookies);
    writeHost(hostOf(cookie));
    return true;
}

void AppCookieJar::writeHost(const QString &host)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray content;
    for (const QNetworkCookie &cookie : allCookies()) {
        if (hostOf(cookie) != host)
            continue;
        // Session cookies have no expiry date, so they are tested first; an invalid date would
        // compare as earlier than now and drop them.
        if (!cookie.isSessionCookie() && cookie.expirationDate() <= now)
            continue;
        content += cookie.toRawForm(QNetworkCookie::Full) + '\n';
    }
    const QString path = fileFor(host);
    // With nothing left to keep, the file goes too; otherwise the next load would bring the old
    // cookies back.
    if (content.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // The content goes to a temporary file that replaces the old one on commit, so a failed write
    // leaves the previous file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logLine("COOKIE", u"cannot write the cookies of " + host);
        return;
    }
    // Set before the content is written, so the cookies are not readable by other users in the
    // meantime.
    file.setPermissions(kPrivateFile);
    file.write(content);
    if (!file.commit()) {
        logLine("COOKIE", u"cannot write the cookies of " + host);
        return;
    }
    QFile::setPermissions(path, kPrivateFile);
}

void AppCookieJar::clear()
{
    replaceAll({});
    // Goes by the files in the folder rather than the cookies in memory, so hosts that have none
    // loaded are removed as well.
    const QStringList files = QDir(m_directory).entryList({u'*' + kSuffix}, QDir::Files);
    for (const QString &name : files)
        QFile::remove(m_directory + u'/' + name);
}
