#pragma once

#include "core/my_app.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/secure_store.h"
#include "core/ui/images/media_image_provider.h"
#include "core/ui/images/qml_network_access_factory.h"

#include <QByteArray>
#include <QList>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <vector>

#include "support/fake_secure_store.h"
#include "support/fakes/fake_platform.h"

// Everything a QML test needs: an engine with the library's module `Torvane`, its image providers and network
// access, an offscreen window, a fake for every platform service and a fresh application root (QML's `App`).
//
//     QmlRig rig;
//     rig.start();                                          // a root whose session could not be prepared
//     QQuickItem *view = rig.load(QUrl(u"qrc:/Torvane/core/ui/ErrorRetry.qml"_s), {{u"text"_s, u"x"_s}});
//     QQuickItem *probe = rig.loadQml("import Torvane\nScreen { ... }");
//     ASSERT_TRUE(rig.noWarnings()) << rig.warningText();
//
// Each loaded item fills the window; the window is shown on the first load. The rig outlives what it loads.
class QmlRig {
public:
    // images: what image://media and image://saved read; none by default, so every medium is unavailable.
    explicit QmlRig(QSize size = QSize(480, 720), MediaImageSources images = {});
    ~QmlRig();
    QmlRig(const QmlRig &) = delete;
    QmlRig &operator=(const QmlRig &) = delete;

    // The theme, the preferences and the store of this rig, and a page from text as the sign-up page (tests never reach
    // the internet); the session is up to the caller.
    MyApp::Deps baseDeps();
    // baseDeps() with a session that cannot be prepared: the root shows the blocking error screen.
    MyApp::Deps withoutSession();
    // Makes the application root from deps and starts it.
    void start(MyApp::Deps deps);
    void start() { start(withoutSession()); }

    // The library's root screen, parented to the window before its bindings complete, as the runner does.
    QQuickItem *loadRoot();
    QQuickItem *load(const QUrl &url, const QVariantMap &properties = {});
    // A component given as text, as if it were a file in a folder of its own.
    QQuickItem *loadQml(const QByteArray &qml, const QVariantMap &properties = {});

    QQuickItem *findItem(const QString &objectName) const;
    static QQuickItem *findIn(QQuickItem *item, const QString &objectName);
    // The object name of the item with the keyboard focus, or of its nearest named parent.
    QString focusedName() const;
    QList<QObject *> visiblePopups() const;
    // Clicks the middle of an item, once the navigation stack (if any) has put it in its place.
    void click(QQuickItem *item);
    void switchToDark();

    bool noWarnings() const { return warnings.isEmpty(); }
    QString warningText() const { return warnings.join(u'\n'); }

    FakePlatform platform;
    FakeSecureStore backend;
    SecureStore store{backend};
    ThemeProvider theme{store};
    QuizPrefs quizPrefs{store};
    UserPrefs userPrefs{store};
    std::unique_ptr<MyApp> app;
    QmlNetworkAccessFactory network;
    QQmlEngine engine;
    QQuickWindow window;
    QStringList warnings;

private:
    QQuickItem *place(QObject *created, const QString &error);

    QTemporaryDir m_dir;
    QSize m_size;
    int m_probes = 0;
    std::vector<std::unique_ptr<QQuickItem>> m_items;
};
