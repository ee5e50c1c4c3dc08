#include "features/qbank/presentation/media_backend.h"

#include "core/util/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <mutex>

namespace {
using Factory = MediaBackend *(*)();

struct Loaded {
    Factory factory = nullptr;
    QString error;
};

// Beside the program's folder (bin/, tests/ and the like share one parent), else where the build put it.
QStringList candidates()
{
    QStringList out;
    if (QCoreApplication::instance())
        out.append(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../plugins/TorvaneMedia")));
#ifdef TORVANE_MEDIA_BUILD_PATH
    out.append(QStringLiteral(TORVANE_MEDIA_BUILD_PATH));
#endif
    return out;
}

Loaded load()
{
    Loaded loaded;
    QStringList failures;
    for (const QString &path : candidates()) {
        // A loaded library stays for the life of the program (QLibrary unloads only when asked): players made
        // from it may outlive any one caller.
        QLibrary library(path);
        if (auto factory = reinterpret_cast<Factory>(library.resolve(MediaBackends::kFactorySymbol))) {
            loaded.factory = factory;
            return loaded;
        }
        failures.append(library.errorString());
    }
    loaded.error = QStringLiteral("the media library could not be loaded: ") + failures.join(QStringLiteral("; "));
    logLine("MEDIA", loaded.error);
    return loaded;
}
} // namespace

std::unique_ptr<MediaBackend> MediaBackends::create(QString *error)
{
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.factory) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return std::unique_ptr<MediaBackend>(loaded.factory());
}
