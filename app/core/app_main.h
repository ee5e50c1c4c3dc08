#pragma once

class AppHost;

#include <QString>

namespace App {
// Registers the custom URL scheme "torvane" with the web engine. Must run before the application object exists.
void registerUrlSchemes();

// "<version>+<build>".
QString versionText();

// The library's entry point. The host calls it once, after the platform plug-ins are registered.
void main(AppHost &host);

// The root screen's address inside the library's resources.
inline constexpr char kRootUrl[] = "qrc:/Torvane/core/ui/Root.qml";
} // namespace App
