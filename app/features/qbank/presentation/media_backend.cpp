#include "features/qbank/presentation/media_backend.h"

#include "core/util/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {
using Factory = MediaBackend *(*)();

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

Factory load()
{
    QStringList failures;
    for (const QString &path : candidates()) {
        // A loaded library stays for the life of the program (QLibrary unloads only when asked): players made
        // from it may outlive any one caller.
        QLibrary library(path);
        if (auto factory = reinterpret_cast<Factory>(library.resolve(MediaBackends::kFactorySymbol)))
            return factory;
        failures.append(library.errorString());
    }
    logLine("MEDIA", QStringLiteral("the media library could not be loaded: ") + failures.join(QStringLiteral("; ")));
    return nullptr;
}
} // namespace

std::unique_ptr<MediaBackend> MediaBackends::create()
{
    static const Factory factory = load();
    return factory ? std::unique_ptr<MediaBackend>(factory()) : nullptr;
}
