#pragma once

class AppHost;
class QQmlEngine;
class QQuickItem;

#include "core/startup/startup_runner.h"
#include "core/torvane_export.h"

#include <QList>
#include <QString>

namespace App {
// Registers the custom URL scheme "torvane" with the web engine. Must run before the application object exists.
TORVANE_EXPORT void registerUrlSchemes();

// "<version>+<build>".
TORVANE_EXPORT QString versionText();

// The five named start-up steps in their order: "session", "offline_db", "theme_prefs", "quiz_prefs", "user_prefs".
TORVANE_EXPORT QList<StartupRunner::Step> startupSteps();

// The library's entry point. The host calls it once, after the platform plug-ins are registered.
TORVANE_EXPORT void main(AppHost &host);

// Creates every screen the navigator knows once, without starting its work, and every registered dialog and sheet
// content, under parent, and destroys it again. The self-test uses it to load each screen offscreen. The names of the
// screens that could not be created are appended to failures.
TORVANE_EXPORT void previewScreens(QQmlEngine &engine, QQuickItem *parent, QStringList *failures);

// The root screen's address inside the library's resources.
inline constexpr char kRootUrl[] = "qrc:/Torvane/core/ui/Root.qml";
} // namespace App
