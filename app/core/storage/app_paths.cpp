#include "core/storage/app_paths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex g_rootMutex;
QString g_rootOverride;

QString sub(const QString &name)
{
    const QString path = AppPaths::root() + u'/' + name;
    AppPaths::ensurePrivateDir(path);
    return path;
}
} // namespace

QString AppPaths::root()
{
    QString root;
    {
        QMutexLocker lock(&g_rootMutex);
        root = g_rootOverride;
    }
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/torvane");
    ensurePrivateDir(root);
    return root;
}

QString AppPaths::documents()
{
    return sub(QStringLiteral("documents"));
}

QString AppPaths::applicationSupport()
{
    return sub(QStringLiteral("support"));
}

QString AppPaths::temp()
{
    return sub(QStringLiteral("tmp"));
}

void AppPaths::setRootForTesting(const QString &root)
{
    QMutexLocker lock(&g_rootMutex);
    g_rootOverride = root;
}

bool AppPaths::ensurePrivateDir(const QString &path)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
