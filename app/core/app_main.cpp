#include "core/app_main.h"

#include "core/app_host.h"
#include "core/config/build_info.h"
#include "core/util/log.h"

#include <QQmlEngine>
#include <QUrl>
#include <QWebEngineUrlScheme>

namespace App {
void registerUrlSchemes()
{
    // Reference articles link between topics as torvane://utd-topic/<id>; the navigation hook sees such links only
    // when the scheme is known before the engine starts.
    QWebEngineUrlScheme scheme(QByteArrayLiteral("torvane"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString versionText()
{
    return BuildInfo::version() + u'+' + BuildInfo::buildNumber();
}

void main(AppHost &host)
{
    // The library's QML module lives in its resources under qrc:/Torvane.
    host.engine().addImportPath(QStringLiteral("qrc:/"));
    if (!host.setRoot(QUrl(QString::fromLatin1(kRootUrl))))
        logLine("APP", QStringLiteral("the root screen could not be created"));
}
} // namespace App
