#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The persistent cookie jar of the session: one file per host under its folder (0700; files 0600, written
// atomically). Cookies are matched by host, path and the secure flag as usual, but expiry is ignored when choosing
// what to send: a cookie is sent until a later Set-Cookie of the same name, domain and path replaces it or the jar
// is cleared. Session cookies persist across restarts too; a cookie whose expiry has passed is left out whenever its
// host's file is written again. Web views read the session from cookiesForUrl().
class AppCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    // The process's jar, opened on the first call and kept; null (nothing kept) when its folder cannot be prepared.
    static AppCookieJar *instance(QString *error = nullptr);

    // The folder of the process's jar: <application support>/.cookies
    static QString defaultDirectory();

    // Prepares the folder and loads every host's file. Null, with the reason in *error, when the folder cannot be
    // prepared.
    static std::unique_ptr<AppCookieJar> open(const QString &directory, QString *error = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

    // Deletes every cookie of every host, in memory and on disk.
    void clear();

    QString directory() const { return m_directory; }

private:
    explicit AppCookieJar(QString directory);
    void load();
    void storeOne(const QNetworkCookie &cookie);
    void writeHost(const QString &host);
    QString fileFor(const QString &host) const;
    static QString hostOf(const QNetworkCookie &cookie);

    // Every change of the cookies goes through here: it also drops the kept match of cookiesForUrl.
    void replaceAll(const QList<QNetworkCookie> &cookies);

    struct Match {
        quint64 generation = 0;
        QString host;
        QString path;
        bool https = false;
        QList<QNetworkCookie> cookies;
    };

    QString m_directory;
    quint64 m_generation = 0;
    mutable std::optional<Match> m_lastMatch;
};
