#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

#include "core/offline/db/db_result.h"

class ApiClient;
class OfflineDb;
class OfflineMediaReader;
class SavedMediaVault;

// Brings the service's list of saved items into local_saved_media and fills the vault with their bytes, from the
// installed media of a downloaded bank when it has them and from the service otherwise; downloads one missing item
// on demand for the viewer.
class SavedMediaSyncService {
public:
    enum class EnsureDownloadedResult { ok, notAvailable, rateLimited, networkError };

    struct MediaFetchAttempt {
        EnsureDownloadedResult result = EnsureDownloadedResult::networkError;
        QByteArray bytes; // only with ok
        static MediaFetchAttempt ok(QByteArray bytes) { return {EnsureDownloadedResult::ok, std::move(bytes)}; }
        static MediaFetchAttempt fail(EnsureDownloadedResult result) { return {result, {}}; }
    };
    struct StepIntLookup {
        QHash<QString, qint64> byKey;
        bool reachable = false; // the catalogue request was answered
    };
    using DbProvider = std::function<OfflineDb *()>;

    static SavedMediaSyncService &instance();

    SavedMediaSyncService(DbProvider db, ApiClient &api, SavedMediaVault &vault, OfflineMediaReader &media);

    // Neither fails to its caller.
    QCoro::Task<> pullAll();
    QCoro::Task<> pullForStep(qint64 stepInt, QString stepKey);
    QCoro::Task<EnsureDownloadedResult> ensureDownloaded(nlohmann::ordered_json row);

    QCoro::Task<> _materialize(nlohmann::ordered_json item, std::optional<qint64> stepInt);
    QCoro::Task<MediaFetchAttempt> _fetchMediaBytesOnline(qint64 stepInt, QString filename);
    QCoro::Task<StepIntLookup> _stepIntByKey();

    // "/media/<step>/<name>" with each segment of the name percent-encoded; none when a segment is "." or "..".
    static std::optional<QString> mediaPath(qint64 stepInt, const QString &filename);
    // The items of a GET /api/saved-media body: null is no item. None, with the reason in *why, when the body is no
    // list or an item is no object.
    static std::optional<std::vector<nlohmann::ordered_json>> _savedItemsOf(const nlohmann::ordered_json &body,
                                                                            QString *why = nullptr);
    // Adds the step of every bank of a GET /api/categories body (a list of categories, or an object whose
    // "categories" is that list) whose "key" is a non-empty text and whose "step" is a number that fits an integer.
    static void _addCatalogueSteps(const nlohmann::ordered_json &body, QHash<QString, qint64> &byKey);

private:
    DbResult<OfflineDb *> db() const;

    DbProvider m_db;
    ApiClient &m_api;
    SavedMediaVault &m_vault;
    OfflineMediaReader &m_media;
};
