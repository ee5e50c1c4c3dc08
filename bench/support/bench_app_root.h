#pragma once

#include "core/my_app.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/secure_store.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "support/memory_secure_store.h"

// What a bench of screens and components stands on: a folder of its own, the application root for QML (`App`)
// over an in-memory store, an engine with the library's module and a window. Nothing of it reaches a service.
struct BenchAppRoot {
    QTemporaryDir dir;
    MemorySecureStore backend;
    SecureStore store{backend};
    ThemeProvider theme{store};
    QuizPrefs quizPrefs{store};
    UserPrefs userPrefs{store};
    std::unique_ptr<MyApp> app;
    QQmlEngine engine;
    QQuickWindow window;

    BenchAppRoot() = default;
    BenchAppRoot(const BenchAppRoot &) = delete;
    BenchAppRoot &operator=(const BenchAppRoot &) = delete;
    ~BenchAppRoot() { MyApp::setInstance(nullptr); }

    // The root made from deps with this theme, these preferences and this store, set as QML's App; the engine
    // imports the library's module.
    void makeRoot(MyApp::Deps deps = {})
    {
        deps.themeProvider = &theme;
        deps.quizPrefs = &quizPrefs;
        deps.userPrefs = &userPrefs;
        deps.store = &store;
        app = std::make_unique<MyApp>(std::move(deps));
        MyApp::setInstance(app.get());
        engine.addImportPath(QStringLiteral("qrc:/"));
    }
};
