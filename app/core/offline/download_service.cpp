#include "core/offline/download_service.h"

#include "core/api/api_client.h"
#include "core/api/endpoints.h"
#include "core/api/service_answer.h"
#include "core/offline/db/db_json.h"
#include "core/offline/offline_db.h"
#include "core/offline/offline_first.h"
#include "core/services/connectivity.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"
#include "core/util/log.h"

using json = nlohmann::ordered_json;

namespace {
json listAt(const json &body, const char *key)
{
    const json &list = JsonRead::at(body, key);
    return list.is_array() ? list : json::array();
}

} // namespace

json DownloadService::_blockRow(const json &block, const QString &id, const QString &stepKey, const QString &userId,
                                qint64 elapsed)
{
    using JsonRead::at;
    const json &ids = at(block, "question_ids");
    const json &created = at(block, "created_at");
    return json{{"local_id", id.toStdString()},
                {"server_id", id.toStdString()},
                {"step_key", stepKey.toStdString()},
                {"user_id", userId.toStdString()},
                {"total_questions", at(block, "total_questions")},
                {"correct_count", at(block, "correct_count")},
                {"label", at(block, "label")},
                {"question_ids", ids.is_array() ? json(DbJson::compact(ids).toStdString()) : json()},
                {"has_question_ids", JsonRead::isTrue(at(block, "has_question_ids")) ? 1 : 0},
                {"created_at", created.is_string() ? created : json(LocalTime::nowLocal().toStdString())},
                {"completed_at", at(block, "completed_at")},
                {"sync_status", "synced"},
                {"is_exam_mode", JsonRead::isTrue(at(block, "is_exam_mode"), JsonRead::Truth::trueOrOne) ? 1 : 0},
                {"sec_per_question", at(block, "sec_per_question")},
                {"elapsed_seconds", elapsed},
                {"test_uuid", at(block, "test_uuid")}};
}

DownloadService::DownloadService(ApiClient &api, std::function<OfflineDb *()> db, Connectivity &connectivity, Clock now)
    : m_api(api)
    , m_db(std::move(db))
    , m_connectivity(connectivity)
    , m_now(std::move(now))
{
}

DownloadService &DownloadService::instance()
{
    static DownloadService service(
        ApiClient::instance(), [] { return OfflineDb::instance(); }, Connectivity::instance(),
        [] { return std::chrono::steady_clock::now(); });
    return service;
}

QCoro::Task<ApiResult<void>> DownloadService::mirrorUserData(QString stepKey, QString userId,
                                                             std::optional<CancelToken> cancel)
{
    RequestOptions options;
    options.query = {{QStringLiteral("step_key"), stepKey}};
    options.receiveTimeout = std::chrono::seconds(120);
    options.cancel = std::move(cancel);
    const QString path = QStringLiteral("/api/offline/user-data");
    const ApiResult<ApiResponse> answer = co_await m_api.get(path, options);
    if (!answer)
        co_return ApiResult<void>::failure(*answer.error);
    const std::optional<json> answered = ServiceAnswer::object(*answer.data);
    if (!answered)
        co_return ApiResult<void>::failure(ServiceAnswer::answerError(*answer.data));
    const json &body = *answered;
    OfflineDb *db = m_db();
    if (!db)
        co_return ApiResult<void>::failure(OfflineFirst::notOpenError());

    for (const json &block : listAt(body, "blocks")) {
        const QString id = JsonRead::idText(JsonRead::at(block, "id"), JsonRead::kNumbersAsJson);
        if (id.isEmpty())
            continue;
        const DbResult<qint64> local = co_await db->getBlockElapsed(id);
        const qint64 elapsed =
            std::max(JsonRead::integer(JsonRead::at(block, "elapsed_seconds"), JsonRead::kNumbersOrTexts).value_or(0),
                     local.valueOr(0));
        const json row = _blockRow(block, id, stepKey, userId, elapsed);
        const DbResult<void> blockWritten = co_await db->upsertBlock(row);
        if (!blockWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(blockWritten.error()));
        for (const json &response : listAt(block, "responses")) {
            const qint64 questionId =
                JsonRead::integer(JsonRead::at(response, "question_id"), JsonRead::kNumbersOrTexts).value_or(0);
            const DbResult<bool> pending = co_await db->hasPendingResponse(id, questionId);
            if (!pending)
                co_return ApiResult<void>::failure(ServiceAnswer::localError(pending.error()));
            if (*pending)
                continue;
            const json answerRow{
                {"block_local_id", id.toStdString()},
                {"question_id", questionId},
                {"step_key", stepKey.toStdString()},
                {"selected_answer", JsonRead::text(JsonRead::at(response, "selected_answer")).toStdString()},
                {"selected_answer_id", JsonRead::at(response, "selected_answer_id")},
                {"is_correct", JsonRead::isTrue(JsonRead::at(response, "is_correct")) ? 1 : 0},
                {"sync_status", "synced"}};
            const DbResult<void> answerWritten = co_await db->upsertResponse(answerRow);
            if (!answerWritten)
                co_return ApiResult<void>::failure(ServiceAnswer::localError(answerWritten.error()));
        }
    }
    const QString synced = QStringLiteral("synced");
    const std::optional<QString> syncedStatus = synced;
    for (const json &fav : listAt(body, "favorites")) {
        // A favourite names its question as "question_id"; one without a whole-number id names none.
        const json &question = JsonRead::at(fav, "question_id");
        const std::optional<qint64> questionId =
            question.is_number_integer() ? JsonRead::integer(question) : std::nullopt;
        if (!questionId || *questionId <= 0)
            continue;
        const json &created = JsonRead::at(fav, "created_at");
        const std::optional<QString> createdAt =
            created.is_string() ? std::optional<QString>(JsonRead::text(created)) : std::nullopt;
        const DbResult<void> favoriteWritten =
            co_await db->upsertFavorite(stepKey, *questionId, true, createdAt, syncedStatus);
        if (!favoriteWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(favoriteWritten.error()));
    }
    for (const json &note : listAt(body, "notes")) {
        const qint64 questionId =
            JsonRead::integer(JsonRead::at(note, "question_id"), JsonRead::kNumbersOrTexts).value_or(0);
        const QString text = JsonRead::text(JsonRead::at(note, "note"));
        const DbResult<void> noteWritten = co_await db->upsertNote(stepKey, questionId, text, syncedStatus);
        if (!noteWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(noteWritten.error()));
    }
    for (const json &highlight : listAt(body, "highlights")) {
        const QString id = JsonRead::idText(JsonRead::at(highlight, "id"), JsonRead::kNumbersAsJson);
        if (id.isEmpty())
            continue;
        // A highlight made here and delivered since has its own local row under its first id.
        const QString sql =
            QStringLiteral("SELECT local_id FROM local_highlights WHERE server_id = ? AND local_id <> ?");
        const SqlArgs args{id, id};
        const DbResult<std::vector<DbRow>> known = co_await db->rawQuery(sql, args);
        if (!known)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(known.error()));
        if (!known->empty())
            continue;
        const QString colour = JsonRead::text(JsonRead::at(highlight, "color"));
        const json row{
            {"local_id", id.toStdString()},
            {"server_id", id.toStdString()},
            {"step_key", stepKey.toStdString()},
            {"question_id",
             JsonRead::integer(JsonRead::at(highlight, "question_id"), JsonRead::kNumbersOrTexts).value_or(0)},
            {"zone", JsonRead::text(JsonRead::at(highlight, "zone")).toStdString()},
            {"selected_text", JsonRead::text(JsonRead::at(highlight, "selected_text")).toStdString()},
            {"color", colour.isEmpty() ? std::string("yellow") : colour.toStdString()},
            {"created_at", LocalTime::nowLocal().toStdString()},
            {"sync_status", "synced"},
            {"deleted", 0}};
        const DbResult<void> highlightWritten = co_await db->upsertHighlight(row);
        if (!highlightWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(highlightWritten.error()));
    }
    for (const json &reflection : listAt(body, "reflections")) {
        const qint64 questionId =
            JsonRead::integer(JsonRead::at(reflection, "question_id"), JsonRead::kNumbersOrTexts).value_or(0);
        const DbResult<bool> pending = co_await db->hasPendingReflection(stepKey, questionId);
        if (!pending)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(pending.error()));
        if (*pending)
            continue;
        const QString reason = JsonRead::text(JsonRead::at(reflection, "reason_code"));
        const DbResult<void> reflectionWritten = co_await db->upsertReflection(stepKey, questionId, reason, synced);
        if (!reflectionWritten)
            co_return ApiResult<void>::failure(ServiceAnswer::localError(reflectionWritten.error()));
    }
    co_return ApiResult<void>::success();
}

QCoro::Task<> DownloadService::maybeMirrorForBank(QString stepKey)
{
    if (stepKey.isEmpty())
        co_return;
    const auto now = m_now();
    const auto last = m_lastMirror.constFind(stepKey);
    if (last != m_lastMirror.cend() && now - *last < std::chrono::seconds(300))
        co_return;
    if (!m_connectivity.isOnline())
        co_return;
    OfflineDb *db = m_db();
    if (!db)
        co_return;
    const DbResult<bool> downloaded = co_await db->isBankDownloaded(stepKey);
    if (!downloaded || !*downloaded)
        co_return;
    m_lastMirror.insert(stepKey, now);
    const QString noUser;
    const ApiResult<void> result = co_await mirrorUserData(stepKey, noUser);
    if (!result)
        logLine("Offline", QStringLiteral("user-data mirror failed: ") + result.error->toString());
}
