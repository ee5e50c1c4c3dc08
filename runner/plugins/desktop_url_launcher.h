#pragma once

#include "core/platform/url_launcher.h"

// Opens addresses and files with the desktop's default handlers. Linux has no in-application browser view of the
// system's, so that mode opens the system browser.
class DesktopUrlLauncher : public UrlLauncher {
public:
    bool openUrl(const QUrl &url, Mode mode) override;
    bool openFile(const QString &path) override;
};
