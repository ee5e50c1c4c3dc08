#pragma once

#include <QString>
#include <QUrl>

#include "core/torvane_export.h"

// Opens addresses and files outside the application.
class TORVANE_EXPORT UrlLauncher {
public:
    enum class Mode { SystemBrowser, InAppBrowser, Mail };
    virtual ~UrlLauncher() = default;
    // False when nothing could open the address.
    virtual bool openUrl(const QUrl &url, Mode mode) = 0;
    // Opens a local file (a PDF) in the system's default viewer.
    virtual bool openFile(const QString &path) = 0;
};
