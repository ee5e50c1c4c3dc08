#pragma once

#include "core/ui/nav_result.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class DialogHost;

// How the stack view shows a screen.
struct ScreenOptions {
    // The page runs its own slide in and out (it declares `runsOwnTransition: true` too): the stack view pushes and
    // pops it with still transitions, so only that page moves.
    bool runsOwnTransition = false;
};

// The one navigation stack. It keeps the routes (screen name and properties) and mirrors every change onto the
// stack view of the root, once attached. Screens are named ("LoginScreen") and registered with their QML address.
// Every route has a result that completes when the route leaves the stack: with the value given to pop(), or with
// no answer when a replacement removed it.
class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY changed)
    Q_PROPERTY(QString currentScreen READ currentScreen NOTIFY changed)
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")

public:
    struct Route {
        QString screen;
        QVariantMap properties;
    };

    // replaceAll() closes every popup of this host too: popups live in the window's overlay, not in the stack.
    explicit Navigator(DialogHost *dialogs, QObject *parent = nullptr);
    ~Navigator() override;

    // Each feature registers its screens in its register<Feature>Screens(Navigator &) (features/<f>/<f>_screens.cpp).
    void registerScreen(const QString &name, const QUrl &url, ScreenOptions options = {});
    QUrl screenUrl(const QString &name) const { return m_screens.value(name).url; }
    bool runsOwnTransition(const QString &name) const { return m_screens.value(name).options.runsOwnTransition; }
    QStringList registeredScreens() const { return m_screens.keys(); }
    // The contents of dialogs and sheets (a DialogContent or a SheetContent at url) that the screens open through
    // the dialog host, by name: openers take their address from here, and the self-test creates each once.
    void registerPopup(const QString &name, const QUrl &url);
    QUrl popupUrl(const QString &name) const { return m_popups.value(name); }
    QStringList registeredPopups() const { return m_popups.keys(); }
    // Components that are no routes (sheets a screen opens) but that the self-test creates once too, with the given
    // properties.
    void registerPreview(const QUrl &url, const QVariantMap &properties = {}) { m_previews.append({url, properties}); }
    QList<QPair<QUrl, QVariantMap>> previews() const { return m_previews; }
    // The address of a QML file of the library's module, named from app/ ("features/auth/screens/LoginScreen.qml").
    static QUrl moduleUrl(const QString &path);

    // The stack view wrapper of the root: an object with the functions pushScreen(url, properties, ownTransition),
    // popScreen(ownTransition), replaceTop(url, properties) and replaceAllScreens(url, properties), where
    // ownTransition tells that the page pushed or popped runs its own transition. The routes so far are shown on it
    // at once.
    Q_INVOKABLE void attachView(QObject *view);

    Q_INVOKABLE NavResult *push(const QString &screen, const QVariantMap &properties = {});
    // Removes the top route, completing its result with value (no answer when value is undefined). The last route
    // stays: there is always a screen.
    Q_INVOKABLE void pop(const QVariant &value = QVariant());
    // Puts screen in place of the top route.
    Q_INVOKABLE void replace(const QString &screen, const QVariantMap &properties = {});
    // Makes screen the only route, after closing every dialog and sheet.
    Q_INVOKABLE void replaceAll(const QString &screen, const QVariantMap &properties = {});

    int depth() const { return static_cast<int>(m_routes.size()); }
    QString currentScreen() const { return m_routes.isEmpty() ? QString() : m_routes.constLast().route.screen; }
    QList<Route> routes() const;

Q_SIGNALS:
    void changed();

private:
    struct Entry {
        Route route;
        QPointer<NavResult> result;
    };
    struct Registered {
        QUrl url;
        ScreenOptions options;
    };
    QList<QPair<QUrl, QVariantMap>> m_previews;
    Entry makeEntry(const QString &screen, const QVariantMap &properties);
    void callView(const char *function, const Route &route);
    void callPush(const Route &route);
    void callPop(const Route &popped);
    static void finish(Entry &entry, std::optional<QVariant> answer);

    QPointer<DialogHost> m_dialogs;
    QPointer<QObject> m_view;
    QHash<QString, Registered> m_screens;
    QHash<QString, QUrl> m_popups;
    QList<Entry> m_routes;
};
