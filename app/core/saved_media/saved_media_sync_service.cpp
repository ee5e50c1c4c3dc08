#include "core/saved_media/saved_media_sync_service.h"

#include "core/api/api_client.h"
#include "core/api/endpoints.h"
#include "core/api/service_answer.h"
#include "core/offline/media/encrypted_media_manager.h"
#include "core/offline/offline_db.h"
#include "core/offline/offline_first.h"
#include "core/saved_media/saved_media_vault.h"
#include "core/util/json_read.h"
#include "core/util/log.h"

#include <QUuid>

using Json = nlohmann::ordered_json;
using Result = SavedMediaSyncService::EnsureDownloadedResult;

namespace {
const char kTag[] = "SavedMediaSync";

// The list that GET /api/saved-media answered (a null body is an empty list); none with the reason in *why.
std::optional<std::vector<Json>> itemsOf(const ApiResult<ApiResponse> &answer, QString *why)
{
    if (!answer.ok()) {
        *why = answer.error->toString();
        return std::nullopt;
    }
    if (answer.data->status != 200) {
        *why = u"HTTP " + QString::number(answer.data->status);
        return std::nullopt;
    }
    return SavedMediaSyncService::_savedItemsOf(answer.data->json, why);
}
} // namespace

SavedMediaSyncService &SavedMediaSyncService::instance()
{
    static SavedMediaSyncService service([] { return OfflineDb::instance(); }, ApiClient::instance(),
                                         SavedMediaVault::instance(), EncryptedMediaManager::instance());
    return service;
}

SavedMediaSyncService::SavedMediaSyncService(DbProvider db, ApiClient &api, SavedMediaVault &vault,
                                             OfflineMediaReader &media)
    : m_db(std::move(db))
    , m_api(api)
    , m_vault(vault)
    , m_media(media)
{
}

DbResult<OfflineDb *> SavedMediaSyncService::db() const
{
    OfflineDb *db = m_db ? m_db() : nullptr;
    if (!db)
        return OfflineFirst::notOpen();
    return db;
}

std::optional<QString> SavedMediaSyncService::mediaPath(qint64 stepInt, const QString &filename)
{
    QStringList segments;
    for (const QString &segment : filename.split(u'/')) {
        if (segment == u"." || segment == u"..")
            return std::nullopt;
        segments.append(Endpoints::encoded(segment));
    }
    return QStringLiteral("/media/") + QString::number(stepInt) + u'/' + segments.join(u'/');
}

std::optional<std::vector<Json>> SavedMediaSyncService::_savedItemsOf(const Json &body, QString *why)
{
    const auto refused = [why](const char *reason) {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (body.is_null())
        return std::vector<Json>();
    if (!body.is_array())
        return refused("the saved-media list is not a list");
    std::vector<Json> items;
    for (const Json &item : body) {
        if (!item.is_object())
            return refused("a saved-media item is not an object");
        items.push_back(item);
    }
    return items;
}

void SavedMediaSyncService::_addCatalogueSteps(const Json &body, QHash<QString, qint64> &byKey)
{
    const Json *categories = &body;
    if (body.is_object() && body.contains("categories"))
        categories = &body["categories"];
    if (!categories->is_array())
        return;
    for (const Json &category : *categories) {
        if (!category.is_object() || !category.contains("banks") || !category["banks"].is_array())
            continue;
        for (const Json &bank : category["banks"]) {
            if (!bank.is_object() || !bank.contains("key") || !bank["key"].is_string() || !bank.contains("step") ||
                !bank["step"].is_number())
                continue;
            const QString key = QString::fromStdString(bank["key"].get<std::string>());
            const std::optional<qint64> step = JsonRead::integer(bank["step"]);
            if (!key.isEmpty() && step)
                byKey.insert(key, *step);
        }
    }
}

QCoro::Task<SavedMediaSyncService::StepIntLookup> SavedMediaSyncService::_stepIntByKey()
{
    StepIntLookup lookup;
    // Without the local banks the catalogue alone answers.
    if (const DbResult<OfflineDb *> database = db(); database.ok()) {
        const DbResult<std::vector<DbRow>> banks = co_await (*database)->getAllBankStates();
        for (const DbRow &bank : banks.ok() ? *banks : std::vector<DbRow>()) {
            const QString key = JsonRead::idText(JsonRead::at(bank, "step_key"), JsonRead::kNumbersAsJson);
            const auto step = JsonRead::integer(JsonRead::at(bank, "step_int"), JsonRead::kNumbersOrTexts);
            if (!key.isEmpty() && step)
                lookup.byKey.insert(key, *step);
        }
    }

    QString categoriesPath = QStringLiteral("/api/categories");
    RequestOptions options;
    const ApiResult<ApiResponse> answer = co_await m_api.get(std::move(categoriesPath), std::move(options));
    // Reachable means answered, whatever the answer was.
    lookup.reachable = answer.ok() || answer.error->statusCode > 0;
    if (!answer.ok())
        co_return lookup;
    // The catalogue comes as a list of categories, or as an object whose "categories" is that list.
    _addCatalogueSteps(answer.data->json, lookup.byKey);
    co_return lookup;
}

QCoro::Task<SavedMediaSyncService::MediaFetchAttempt> SavedMediaSyncService::_fetchMediaBytesOnline(qint64 stepInt,
                                                                                                    QString filename)
{
    const QString where = QString::number(stepInt) + u'/' + filename;
    std::optional<QString> path = mediaPath(stepInt, filename);
    if (!path) {
        logLine(kTag, QStringLiteral("media fetch ") + where + QStringLiteral(" failed: not a plain media name"));
        co_return MediaFetchAttempt::fail(Result::notAvailable);
    }
    RequestOptions options;
    options.responseType = RequestOptions::ResponseType::Bytes;
    const ApiResult<ApiResponse> answer = co_await m_api.get(std::move(*path), std::move(options));
    if (!answer.ok()) {
        const ApiError &error = *answer.error;
        if (error.statusCode > 0)
            logLine(kTag, QStringLiteral("media fetch ") + where + QStringLiteral(" failed: status=") +
                              QString::number(error.statusCode) + QStringLiteral(" type=") + error.code +
                              QStringLiteral(" msg=") + error.message);
        else
            logLine(kTag, QStringLiteral("media fetch ") + where + QStringLiteral(" failed: ") + error.toString());
        co_return MediaFetchAttempt::fail(error.statusCode == 429 ? Result::rateLimited : Result::networkError);
    }
    const int status = answer.data->status;
    if (ServiceAnswer::is2xx(status)) {
        if (answer.data->body.isEmpty())
            co_return MediaFetchAttempt::fail(Result::networkError);
        co_return MediaFetchAttempt::ok(answer.data->body);
    }
    logLine(kTag, QStringLiteral("media fetch ") + where + QStringLiteral(" failed: status=") +
                      QString::number(status) + QStringLiteral(" type=bad_response msg=HTTP ") +
                      QString::number(status));
    if (status == 401 || status == 403 || status == 404)
        co_return MediaFetchAttempt::fail(Result::notAvailable);
    if (status == 429)
        co_return MediaFetchAttempt::fail(Result::rateLimited);
    co_return MediaFetchAttempt::fail(Result::networkError);
}

QCoro::Task<> SavedMediaSyncService::_materialize(Json item, std::optional<qint64> stepInt)
{
    const auto failed = [](const QString &why) { logLine(kTag, QStringLiteral("_materialize error: ") + why); };
    const auto wholeNumber = [&item](const char *key) {
        const Json &value = JsonRead::at(item, key);
        return value.is_number_integer() ? JsonRead::integer(value) : std::nullopt;
    };
    const std::optional<qint64> questionIdValue = wholeNumber("question_id");
    const std::optional<qint64> serverIdValue = wholeNumber("id");
    if (!JsonRead::at(item, "step").is_string() || !questionIdValue || !JsonRead::at(item, "filename").is_string() ||
        !serverIdValue) {
        failed(QStringLiteral("the item lacks step, question_id, filename or id"));
        co_return;
    }
    const QString step = JsonRead::idText(item["step"]);
    const qint64 questionId = *questionIdValue;
    const QString filename = JsonRead::text(item["filename"]);
    const qint64 serverId = *serverIdValue;
    const QString mediaType =
        JsonRead::at(item, "media_type").is_string() ? JsonRead::text(item["media_type"]) : QStringLiteral("image");
    const Json note = JsonRead::at(item, "note");
    const Json bankName = JsonRead::at(item, "bank_name");
    const Json updatedAt = JsonRead::at(item, "updated_at").is_null() ? Json("") : item["updated_at"];
    const Json createdAt = JsonRead::at(item, "created_at");

    const DbResult<OfflineDb *> opened = db();
    if (!opened) {
        failed(opened.errorMessage());
        co_return;
    }
    OfflineDb &database = **opened;
    DbResult<std::optional<DbRow>> live = co_await database.findSavedMedia(step, questionId, filename);
    if (!live) {
        failed(live.errorMessage());
        co_return;
    }
    if (live->has_value()) {
        DbRow row = std::move(live).value().value();
        row["server_id"] = serverId;
        if (stepInt)
            row["step_int"] = *stepInt;
        // A note edited here and not yet delivered wins over the service's older copy.
        if (JsonRead::text(JsonRead::at(row, "sync_status")) != u"pending") {
            row["note"] = note;
            if (!bankName.is_null())
                row["bank_name"] = bankName;
            row["updated_at"] = updatedAt;
            row["sync_status"] = "synced";
        }
        const DbResult<void> written = co_await database.upsertSavedMedia(std::move(row));
        if (!written)
            failed(written.errorMessage());
        co_return;
    }

    // An item deleted here whose delete has not reached the service yet stays deleted.
    QString sql = QStringLiteral("SELECT local_id FROM local_saved_media WHERE step_key = ? AND question_id = ? "
                                 "AND filename = ? AND deleted = 1 LIMIT 1");
    SqlArgs args{step, questionId, filename};
    const DbResult<std::vector<DbRow>> deletedHere = co_await database.rawQuery(std::move(sql), std::move(args));
    if (!deletedHere) {
        failed(deletedHere.errorMessage());
        co_return;
    }
    if (!deletedHere->empty())
        co_return;

    const QString localId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (mediaType == u"image" && stepInt) {
        const int step = int(*stepInt);
        std::optional<QByteArray> bytes = co_await m_media.getOfflineMedia(step, filename);
        if (!bytes || bytes->isEmpty()) {
            const MediaFetchAttempt fetched = co_await _fetchMediaBytesOnline(*stepInt, filename);
            if (fetched.result == Result::ok)
                bytes = fetched.bytes;
        }
        if (bytes && !bytes->isEmpty()) {
            QString image = QStringLiteral("image");
            co_await m_vault.save(*bytes, localId, std::move(image));
        }
    }
    DbRow row{{"local_id", localId.toStdString()},
              {"server_id", serverId},
              {"step_key", step.toStdString()},
              {"step_int", stepInt ? Json(*stepInt) : Json()},
              {"question_id", questionId},
              {"filename", filename.toStdString()},
              {"media_type", mediaType.toStdString()},
              {"bank_name", bankName},
              {"note", note},
              {"created_at", createdAt.is_null() ? updatedAt : createdAt},
              {"updated_at", updatedAt},
              {"sync_status", "synced"},
              {"deleted", 0}};
    const DbResult<void> written = co_await database.upsertSavedMedia(std::move(row));
    if (!written)
        failed(written.errorMessage());
}

QCoro::Task<> SavedMediaSyncService::pullAll()
{
    QString path = QStringLiteral("/api/saved-media");
    RequestOptions options;
    const ApiResult<ApiResponse> answer = co_await m_api.get(std::move(path), std::move(options));
    QString why;
    const std::optional<std::vector<Json>> items = itemsOf(answer, &why);
    if (!items) {
        logLine(kTag, QStringLiteral("pullAll failed (non-fatal): ") + why);
        co_return;
    }
    if (items->empty())
        co_return;
    const StepIntLookup lookup = co_await _stepIntByKey();
    for (const Json &item : *items) {
        const QString step = JsonRead::at(item, "step").is_string() ? JsonRead::idText(item["step"]) : QString();
        std::optional<qint64> stepInt;
        if (const auto found = lookup.byKey.constFind(step); !step.isEmpty() && found != lookup.byKey.cend())
            stepInt = *found;
        co_await _materialize(item, stepInt);
    }
    logLine(kTag, QStringLiteral("pullAll: %1 server row(s), %1 written locally").arg(items->size()));
}

QCoro::Task<> SavedMediaSyncService::pullForStep(qint64 stepInt, QString stepKey)
{
    RequestOptions options;
    options.query = {{QStringLiteral("step"), stepKey}};
    QString path = QStringLiteral("/api/saved-media");
    const ApiResult<ApiResponse> answer = co_await m_api.get(std::move(path), std::move(options));
    QString why;
    const std::optional<std::vector<Json>> items = itemsOf(answer, &why);
    if (!items) {
        logLine(kTag, QStringLiteral("pullForStep ") + stepKey + QStringLiteral(" failed (non-fatal): ") + why);
        co_return;
    }
    for (const Json &item : *items)
        co_await _materialize(item, stepInt);
    logLine(kTag, QStringLiteral("pullForStep ") + stepKey + QStringLiteral(": %1 row(s)").arg(items->size()));
}

QCoro::Task<Result> SavedMediaSyncService::ensureDownloaded(Json row)
{
    const QString localId = JsonRead::idText(JsonRead::at(row, "local_id"), JsonRead::kNumbersAsJson);
    if (m_vault.hasFile(localId))
        co_return Result::ok;
    const QString filename = JsonRead::text(JsonRead::at(row, "filename"));
    const QString mediaType =
        JsonRead::at(row, "media_type").is_string() ? JsonRead::text(row["media_type"]) : QStringLiteral("image");
    const std::optional<qint64> storedStep =
        JsonRead::integer(JsonRead::at(row, "step_int"), JsonRead::kNumbersOrTexts);
    std::optional<qint64> stepInt = storedStep;
    const QString stepKey = JsonRead::idText(JsonRead::at(row, "step_key"), JsonRead::kNumbersAsJson);
    if (!stepInt && !stepKey.isEmpty()) {
        const StepIntLookup lookup = co_await _stepIntByKey();
        const auto found = lookup.byKey.constFind(stepKey);
        if (found == lookup.byKey.cend()) {
            logLine(kTag, QStringLiteral("ensureDownloaded: ") + stepKey +
                              QStringLiteral(" not in the catalog (reachable=") +
                              (lookup.reachable ? QStringLiteral("true") : QStringLiteral("false")) +
                              QStringLiteral(") — most likely this account does not hold that qbank."));
            co_return lookup.reachable ? Result::notAvailable : Result::networkError;
        }
        stepInt = *found;
    }
    if (!stepInt)
        co_return Result::networkError;

    const int step = int(*stepInt);
    const std::optional<QByteArray> offline = co_await m_media.getOfflineMedia(step, filename);
    if (offline && !offline->isEmpty()) {
        const bool stored = co_await m_vault.save(*offline, localId, mediaType);
        co_return stored ? Result::ok : Result::networkError;
    }

    const MediaFetchAttempt fetched = co_await _fetchMediaBytesOnline(*stepInt, filename);
    if (fetched.result != Result::ok)
        co_return fetched.result;
    const bool stored = co_await m_vault.save(fetched.bytes, localId, mediaType);
    if (!stored)
        co_return Result::networkError;
    if (stepInt == storedStep)
        co_return Result::ok;
    // The row learns its bank number.
    const DbResult<OfflineDb *> opened = db();
    if (!opened.ok() || !row.is_object()) {
        const QString why = opened.ok() ? QStringLiteral("the row is not an object") : opened.errorMessage();
        logLine(kTag, QStringLiteral("ensureDownloaded failed: ") + why);
        co_return Result::networkError;
    }
    row["step_int"] = *stepInt;
    const DbResult<void> written = co_await (*opened)->upsertSavedMedia(std::move(row));
    if (written.ok())
        co_return Result::ok;
    logLine(kTag, QStringLiteral("ensureDownloaded failed: ") + written.errorMessage());
    co_return Result::networkError;
}
