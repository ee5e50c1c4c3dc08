#include "plugins/desktop_url_launcher.h"

#include <QDesktopServices>
#include <QFileInfo>

#include "core/util/log.h"

bool DesktopUrlLauncher::openUrl(const QUrl &url, Mode mode)
{
    Q_UNUSED(mode);
    if (!url.isValid() || url.isRelative()) {
        logLine("LAUNCH", QStringLiteral("not an address that can be opened"));
        return false;
    }
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened)
        logLine("LAUNCH", QStringLiteral("no program opened a %1 address").arg(url.scheme()));
    return opened;
}

bool DesktopUrlLauncher::openFile(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        logLine("LAUNCH", QStringLiteral("no such file to open"));
        return false;
    }
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        logLine("LAUNCH", QStringLiteral("no program opened the file"));
    return opened;
}
