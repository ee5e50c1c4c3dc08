#pragma once

#include "core/platform/url_launcher.h"

#include <QList>

// Records what would have been opened; `succeeds` decides the answer.
class RecordingUrlLauncher : public UrlLauncher {
public:
    struct Opened {
        QUrl url;
        Mode mode;
    };

    bool succeeds = true;

    bool openUrl(const QUrl &url, Mode mode) override
    {
        m_urls.append({url, mode});
        return succeeds;
    }
    bool openFile(const QString &path) override
    {
        m_files.append(path);
        return succeeds;
    }

    const QList<Opened> &urls() const { return m_urls; }
    const QStringList &files() const { return m_files; }

private:
    QList<Opened> m_urls;
    QStringList m_files;
};
