#pragma once

#include "core/torvane_export.h"
#include "core/ui/web/navigation_policy.h"
#include "core/ui/web/web_certificate_trust.h"
#include "core/ui/web/web_cookie_sync.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebChannel;
class QWebEngineCookieStore;
class UrlLauncher;
class WebChannelEndpoint;

// The outcome of a script run in the page: its value, or the error it threw (or why it did not run).
struct WebScriptResult {
    bool ok = false;
    QVariant value;
    QString error;

    // The value as text (empty for none).
    QString text() const { return value.toString(); }
};

// What a surface reaches outside itself; tests give their own.
struct WebSurfaceServices {
    WebCookieSource cookies;
    // Opens mailto: and tel: addresses on the desktop.
    std::function<UrlLauncher *()> launcher;
    WebCertificateTrust trust;
    // How long a load waits for the profile to confirm the session cookies before it goes ahead.
    std::chrono::milliseconds cookieLimit{3000};
    // How long an own load may take before it counts as failed.
    std::chrono::milliseconds loadLimit{60000};

    static WebSurfaceServices process();
};

// One web page of a screen: HTML loaded from a string with a base address, or an address; scripts run in the page
// with their results; named script channels on which the page posts text; a navigation rule; the session cookies
// copied in before each load when the surface asks for them.
//
// pageFinished() comes once per load the surface was asked for, when that page has loaded, and never for a page the
// page itself navigated to (pageNavigated()) or for a load that a newer one replaced. A load that fails reports
// loadFailed() once; reloading is the screen's choice. HTML whose data address would pass the engine's limit
// (about 2 MB) loads as a small shell page on the same base address, whose document is then written by script
// before the page counts as finished; its scripts run as they would in a page loaded directly.
//
// Implemented over a WebEngineView (AppWebView.qml, WebViewSurface) and over a view-less QWebEnginePage
// (WebPageSurface, for tests and benchmarks).
class TORVANE_EXPORT WebSurface : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool copiesSessionCookies READ copiesSessionCookies WRITE setCopiesSessionCookies NOTIFY
                   copiesSessionCookiesChanged)
    Q_PROPERTY(Rule rule READ rule WRITE setRule NOTIFY ruleChanged)
    QML_ELEMENT
    QML_UNCREATABLE("a WebSurface comes with an AppWebView")

public:
    // The navigation rules that screens choose from QML; C++ screens may set any NavigationRule.
    enum class Rule { ServicePages, ServicePagesOwnFrames, OwnLoadOnly, AnyHttps, Custom };
    Q_ENUM(Rule)

    // The longest data address the engine loads (url::kMaxURLChars), less a margin for its own canonical form.
    static constexpr qsizetype kDataUrlLimit = 2 * 1024 * 1024 - 4096;

    ~WebSurface() override;

    Q_INVOKABLE void loadHtml(const QString &html, const QUrl &baseUrl);
    Q_INVOKABLE void loadUrl(const QUrl &url);
    // Runs a script (statements or an expression) in the page's main frame; its value is that of the last
    // statement. Scripts run through the page's indirect eval, in the page's global scope.
    QCoro::Task<WebScriptResult> runScript(QString script);
    // Runs a script without waiting for it; its result and errors are dropped.
    Q_INVOKABLE void evaluate(const QString &script);

    // A channel the page reaches as window.<name>.postMessage(text); it exists in every page loaded after this
    // call. False for a name that is no script identifier.
    bool addChannel(const QString &name);
    QStringList channels() const;

    void setNavigationRule(NavigationRule rule);
    const NavigationRule &navigationRule() const { return m_rule; }
    Rule rule() const { return m_ruleKind; }
    void setRule(Rule rule);

    bool copiesSessionCookies() const { return m_copyCookies; }
    void setCopiesSessionCookies(bool copies);
    bool isLoading() const { return m_loading; }

    void setServices(WebSurfaceServices services);
    const WebSurfaceServices &services() const { return m_services; }

    // The text as a JavaScript string literal (JSON).
    static QString jsString(const QString &text);
    // Whether HTML loads directly (its data address within the limit) or through the shell page.
    static bool fitsDataUrl(const QString &html);

Q_SIGNALS:
    void pageFinished();
    void loadFailed(const QString &description);
    // A page that the surface did not load itself (a link its rule let through) finished loading.
    void pageNavigated(const QUrl &url);
    // The rule refused the main frame this address; the screen may hand it to the system browser.
    void navigationRefused(const QUrl &url);
    // A link of a scheme the rule hands to the screen (topic links); it was not loaded.
    void appLinkRequested(const QUrl &url);
    void messageReceived(const QString &channel, const QString &text);
    void loadingChanged();
    void copiesSessionCookiesChanged();
    void ruleChanged();

protected:
    explicit WebSurface(QObject *parent = nullptr);

    // A short text for a failed load (QWebEngineLoadingInfo's error domain and code); the engine's own error text is
    // an HTML template.
    static QString describeLoadFailure(int errorDomain, int errorCode);

    // What the engine side does for the surface.
    virtual void backendLoadHtml(const QString &html, const QUrl &baseUrl) = 0;
    virtual void backendLoadUrl(const QUrl &url) = 0;
    // Stops the load in progress; the engine then reports it as ended.
    virtual void backendStop() = 0;
    virtual void backendRunScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
    virtual QWebEngineCookieStore *backendCookieStore() const = 0;
    virtual QWebChannel *backendChannel() = 0;
    // The channel shim; an empty source removes it.
    virtual void backendSetUserScript(const QWebEngineScript &script) = 0;

    // What the engine side reports to the surface.
    void onBackendLoading(const QUrl &url, QWebEngineLoadingInfo::LoadStatus status, int errorDomain, int errorCode);
    // True when the navigation may go ahead.
    bool onBackendNavigation(const QUrl &url, bool mainFrame);
    void onBackendNewWindow(const QUrl &url);
    void onBackendCertificateError(QWebEngineCertificateError error);
    void onBackendRenderGone();

    // The shim's script for the current channels, or an empty one without channels.
    QWebEngineScript userScript() const;

private:
    friend class WebChannelEndpoint;
    struct Load {
        int generation = 0;
        bool isHtml = false;
        QString html;
        QUrl url; // the base address of HTML, or the address to open
        bool viaShell = false;
        bool started = false; // the engine reported its start
    };
    struct ScriptState;
    struct ScriptAwaiter;

    std::shared_ptr<ScriptState> startScript(const QString &script);
    void request(Load load);
    void issue(Load load);
    void start(Load load);
    // Ends the engine load in flight. When a newer load waits, it starts, and the ended one counts for nothing (none).
    std::optional<Load> endInFlight();
    void stopInFlight();
    void writeShellBody(const Load &load);
    void awaitComplete(int generation, int polls);
    void finishLoad(int generation);
    void failLoad(int generation, const QString &description);
    void setLoading(bool loading);
    void deliver(const QString &channel, const QString &text);
    QUrl baseUrl() const;

    WebSurfaceServices m_services;
    NavigationRule m_rule;
    Rule m_ruleKind = Rule::ServicePages;
    bool m_copyCookies = false;
    bool m_loading = false;
    int m_generation = 0;
    std::optional<Load> m_inFlight;
    std::optional<Load> m_queued;
    // The main-frame navigation of the load just issued is still expected.
    bool m_stopRequested = false;
    bool m_ownNavigationPending = false;
    bool m_ownNavigationIsHtml = false;
    QUrl m_ownNavigationUrl;
    QPointer<WebCookieSync> m_cookieSync;
    QTimer m_loadGuard;
    QHash<QString, WebChannelEndpoint *> m_endpoints;
    QStringList m_channelOrder;
    std::vector<std::shared_ptr<ScriptState>> m_scripts;
};

// One named channel: the page's window.<name>.postMessage(text) arrives here. It publishes nothing else of its own
// to the page.
class WebChannelEndpoint : public QObject {
    Q_OBJECT
public:
    WebChannelEndpoint(QString name, WebSurface *surface);
    Q_INVOKABLE void postMessage(const QString &text);

private:
    QString m_name;
    WebSurface *m_surface;
};
