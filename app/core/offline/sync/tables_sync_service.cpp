#include "core/offline/sync/tables_sync_service.h"

#include "core/api/api_client.h"
#include "core/api/endpoints.h"
#include "core/storage/app_paths.h"
#include "core/storage/atomic_file.h"
#include "core/util/json_read.h"
#include "core/util/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char kTag[] = "TABLES";

QString describe(const ApiError &error)
{
    return error.toString();
}
} // namespace

TablesSyncService &TablesSyncService::instance()
{
    static TablesSyncService service(ApiClient::instance());
    return service;
}

TablesSyncService::TablesSyncService(ApiClient &api, QString bundledIndexPath, std::chrono::milliseconds receiveTimeout)
    : m_api(api)
    , m_bundledIndexPath(std::move(bundledIndexPath))
    , m_receiveTimeout(receiveTimeout)
{
}

bool TablesSyncService::isPlainName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.startsWith(u'.') || name == QLatin1String(kVersionFile))
        return false;
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return false;
    return name.toUtf8().size() <= 255;
}

QString TablesSyncService::cacheDir()
{
    return AppPaths::documents() + QStringLiteral("/offline_tables");
}

std::optional<TablesSyncService::Manifest> TablesSyncService::_parseManifest(const nlohmann::ordered_json &body,
                                                                             QString *why)
{
    const auto refused = [why](const char *reason) {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (!body.is_object())
        return refused("the manifest is not a JSON object");
    Manifest manifest;
    // Manifest values as text: strings as they are, numbers and other values in their JSON form, null as "".
    manifest.version = JsonRead::text(JsonRead::at(body, "version"), JsonRead::kAllButNullAsJson);
    if (body.contains("files") && body["files"].is_array()) {
        for (const auto &entry : body["files"]) {
            const QString name = JsonRead::text(entry, JsonRead::kAllButNullAsJson);
            if (name.isEmpty())
                continue;
            if (!isPlainName(name)) {
                logLine(kTag, QStringLiteral("skipped a table name that is not a plain file name"));
                continue;
            }
            if (!manifest.listed.contains(name))
                manifest.names.append(name);
            manifest.listed.insert(name);
        }
    } else if (body.contains("files") && !body["files"].is_null()) {
        return refused("the manifest's files are not a list");
    }
    return manifest;
}

const QSet<QString> &TablesSyncService::_bundled()
{
    if (m_bundled)
        return *m_bundled;
    m_bundled.emplace();
    QFile file(m_bundledIndexPath);
    QString error;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        const auto index = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        if (!index.is_array())
            error = QStringLiteral("not a JSON list");
        else
            for (const auto &entry : index)
                m_bundled->insert(JsonRead::text(entry, JsonRead::kAllButNullAsJson));
    }
    if (!error.isEmpty())
        logLine(kTag, QStringLiteral("bundled index unreadable: ") + error);
    return *m_bundled;
}

QCoro::Task<> TablesSyncService::sync()
{
    const std::optional<QString> skipped = co_await _run();
    if (skipped)
        logLine(kTag, QStringLiteral("sync skipped: ") + *skipped);
}

QCoro::Task<std::optional<QString>> TablesSyncService::_run()
{
    RequestOptions manifestOptions;
    manifestOptions.receiveTimeout = m_receiveTimeout;
    QString manifestPath = QStringLiteral("/api/offline/tables-manifest");
    const ApiResult<ApiResponse> manifest = co_await m_api.get(std::move(manifestPath), std::move(manifestOptions));
    if (!manifest)
        co_return describe(*manifest.error);
    if (manifest.data->status != 200 || manifest.data->body.isEmpty())
        co_return std::nullopt;
    QString why;
    const std::optional<Manifest> parsed = _parseManifest(manifest.data->json, &why);
    if (!parsed)
        co_return why;
    const QString version = parsed->version;
    const QStringList names = parsed->names;
    const QSet<QString> listed = parsed->listed;
    if (names.isEmpty())
        co_return std::nullopt;

    const QString dir = cacheDir();
    if (!AppPaths::ensurePrivateDir(dir))
        co_return QStringLiteral("cannot create the table folder");
    const QString versionPath = dir + u'/' + QLatin1String(kVersionFile);
    if (!version.isEmpty()) {
        QFile stored(versionPath);
        if (stored.open(QIODevice::ReadOnly) && QString::fromUtf8(stored.readAll()).trimmed() == version)
            co_return std::nullopt;
    }

    const QSet<QString> &bundled = _bundled();
    bool complete = true;
    for (const QString &name : std::as_const(names)) {
        if (bundled.contains(name))
            continue;
        const QString path = dir + u'/' + name;
        if (QFileInfo::exists(path))
            continue;
        RequestOptions options;
        options.receiveTimeout = m_receiveTimeout;
        options.responseType = RequestOptions::ResponseType::Text;
        const QString tablePath = QStringLiteral("/api/offline/table/") + Endpoints::encoded(name);
        const ApiResult<ApiResponse> table = co_await m_api.get(tablePath, std::move(options));
        if (!table) {
            logLine(kTag,
                    QStringLiteral("download failed for ") + name + QStringLiteral(": ") + describe(*table.error));
            complete = false;
            continue;
        }
        if (table.data->status != 200 || table.data->body.isEmpty()) {
            complete = false;
            continue;
        }
        QString error;
        if (!AtomicFile::write(path, table.data->body, &error)) {
            logLine(kTag, QStringLiteral("download failed for ") + name + QStringLiteral(": ") + error);
            complete = false;
        }
    }

    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() != QLatin1String(kVersionFile) && !listed.contains(entry.fileName()))
            QFile::remove(entry.absoluteFilePath());
    }

    if (complete && !version.isEmpty())
        AtomicFile::write(versionPath, version.toUtf8());
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> TablesSyncService::readCachedTable(QString name)
{
    const QString segment = name.section(u'/', -1);
    if (!isPlainName(segment))
        co_return std::nullopt;
    QFile file(cacheDir() + u'/' + segment);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        co_return std::nullopt;
    co_return QString::fromUtf8(bytes);
}
