#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// An origin compared exactly: scheme, host ignoring case, port (the scheme's default when the address names none).
// Never a text prefix: "https://study.example.com.other.net" is not the origin of "https://study.example.com".
struct WebOrigin {
    QString scheme;
    QString host;
    int port = -1;

    static WebOrigin of(const QUrl &url);
    bool isValid() const { return !scheme.isEmpty() && !host.isEmpty(); }
    bool operator==(const WebOrigin &other) const;
};

// Where the frames of one web surface may go. Each surface supplies its rule; the default one serves pages of the
// study service with their frames.
struct NavigationRule {
    enum class SubFrames {
        // Frames inside the page load from anywhere on the web (http, https) and the page's own about:/data: frames.
        Allow,
        // Only frames of the service's own origin and the page's own about:/data: frames load.
        BaseOriginOnly,
        // No frame loads.
        Refuse,
    };

    // The main frame may go to pages of the service's origin.
    bool mainFrameBaseOrigin = true;
    // The main frame may go to any https address (the in-application browser).
    bool mainFrameAnyHttps = false;
    SubFrames subFrames = SubFrames::Allow;
    // mailto: and tel: addresses of the main frame go to the desktop; false: they are refused without a word.
    bool desktopSchemes = true;
    // Schemes whose links belong to the screen (topic links such as torvane://utd-topic/<id>): handed to it, never
    // loaded.
    QStringList screenSchemes;

    // Flashcards and reference articles: the service's pages, frames from anywhere.
    static NavigationRule servicePages();
    // The quiz zone page: the service's pages, frames only from the service.
    static NavigationRule servicePagesOwnFrames();
    // The book reader: only the surface's own load passes; every other navigation of the page is refused.
    static NavigationRule ownLoadOnly();
    // The in-application browser: any https page, frames from anywhere.
    static NavigationRule anyHttps();

    NavigationRule withScreenScheme(const QString &scheme) const;
};

// What a surface does with one navigation request.
enum class NavigationVerdict {
    Allow,
    // Refused without a word (page-internal addresses, frames).
    Refuse,
    // Refused and offered to the screen, which may hand it to the system browser where that is its rule.
    RefuseAndOffer,
    // Refused and handed to the desktop (mailto:, tel:).
    HandToDesktop,
    // A link of a scheme the screen registered: refused and handed to the screen.
    HandToScreen,
};

// The decision for one request. ownLoad: the request is the main-frame navigation of the load the surface itself
// started (its HTML from a string, or the address it was asked to open). base: the service's active base address.
NavigationVerdict decideNavigation(const NavigationRule &rule, const QUrl &url, bool mainFrame, bool ownLoad,
                                   const QUrl &base);
