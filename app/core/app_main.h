#pragma once

class AppHost;
class QQmlEngine;
class QQuickItem;

#include "core/startup/startup_runner.h"

#include <QList>
#include <QString>

namespace App {
// Registers the custom URL scheme "torvane" with the web engine. Must run before the application object exists.
void registerUrlSchemes();

// "<version>+<build>".
QString versionText();

// The five named start-up steps in their order: "session", "offline_db", "theme_prefs", "quiz_prefs", "user_prefs".
QList<StartupRunner::Step> startupSteps();

// The library's entry point. The host calls it once, after the platform plug-ins are registered.
void main(AppHost &host);

// Creates every screen the navigator knows once, without starting its work, and every registered dialog and sheet
// content, under parent, and destroys it again. The self-test uses it to load each screen offscreen. The names of the
// screens that could not be created are appended to failures.
void previewScreens(QQmlEngine &engine, QQuickItem *parent, QStringList *failures);

// The root screen's address inside the library's resources.
inline constexpr char kRootUrl[] = "qrc:/Torvane/core/ui/Root.qml";
} // namespace App
