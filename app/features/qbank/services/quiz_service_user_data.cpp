// The question service's per-question user data: notes, highlights (with the colours remembered on this machine),
// favourites and reflections. Offline, each change is written locally with its operation queued for the sync service.
#include "features/qbank/services/quiz_service.h"

#include "core/api/api_client.h"
#include "core/api/endpoints.h"
#include "core/api/service_answer.h"
#include "core/offline/db/db_json.h"
#include "core/offline/db/db_rows.h"
#include "core/offline/db/local_rows.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync/outbox.h"
#include "core/offline/sync/sync_ops.h"
#include "core/storage/secure_store.h"
#include "core/util/async_mutex.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"
#include "core/util/log.h"

#include <QUuid>

using Json = nlohmann::ordered_json;

using ServiceAnswer::answerError;
using ServiceAnswer::is2xx;
using ServiceAnswer::localError;

namespace {
// The values of each operation, as its direct call and its queued payload hold them.
Json noteValues(qint64 questionId, const QString &stepKey, const QString &note)
{
    return Json{{"question_id", questionId}, {"step", stepKey.toStdString()}, {"note", note.toStdString()}};
}

Json favoriteValues(qint64 questionId, const QString &stepKey)
{
    return Json{{"question_id", questionId}, {"step", stepKey.toStdString()}};
}

Json highlightValues(const QString &colour, qint64 questionId, const QString &stepKey, const QString &selectedText,
                     const QString &zone)
{
    return Json{{"question_id", questionId},
                {"step", stepKey.toStdString()},
                {"zone", zone.toStdString()},
                {"selected_text", selectedText.toStdString()},
                {"color", colour.toStdString()}};
}

// A reflection names its question as decimal text.
Json reflectionValues(qint64 questionId, const QString &reasonCode, const QString &qbankKey)
{
    return Json{{"question_id", QString::number(questionId).toStdString()},
                {"qbank_id", qbankKey.toStdString()},
                {"reason_code", reasonCode.toStdString()}};
}

// Writes the service takes at any status in 200-299.
ApiResult<bool> taken(const ApiResponse &response)
{
    if (!is2xx(response.status))
        return ApiResult<bool>::failure(answerError(response));
    return ApiResult<bool>::success(true);
}

std::optional<DbRow> reflectionRow(SqlConnection &db, const QString &stepKey, qint64 questionId)
{
    return DbRows::first(db,
                         QStringLiteral("SELECT reason_code, updated_at, sync_status FROM local_reflections WHERE "
                                        "step_key = ? AND question_id = ? LIMIT 1"),
                         {stepKey, questionId});
}

// A reflection row written ahead of its request: the row it replaced (none when there was none) and the one it
// wrote.
struct ReflectionWrite {
    std::optional<DbRow> replaced;
    DbRow written;
};

QCoro::Task<DbResult<ReflectionWrite>> writeReflection(OfflineDb &db, const QString &stepKey, qint64 questionId,
                                                       const QString &reasonCode, const QString &syncStatus)
{
    const QString now = LocalTime::nowLocal();
    std::function<ReflectionWrite(SqlConnection &)> write = [stepKey, questionId, reasonCode, syncStatus,
                                                             now](SqlConnection &c) {
        ReflectionWrite done;
        done.replaced = reflectionRow(c, stepKey, questionId);
        LocalRows::upsertReflection(c, stepKey, questionId, reasonCode, now, syncStatus);
        done.written = reflectionRow(c, stepKey, questionId).value_or(DbRow::object());
        return done;
    };
    return db.inTransaction<ReflectionWrite>(std::move(write), "writeReflection");
}

// Puts back what the write replaced (removes the row when it was new), unless the row has changed since.
QCoro::Task<DbResult<void>> undoReflection(OfflineDb &db, const QString &stepKey, qint64 questionId,
                                           ReflectionWrite write)
{
    std::function<void(SqlConnection &)> undo = [stepKey, questionId, write = std::move(write)](SqlConnection &c) {
        // A later write (another reason, a mirror) has taken the row over: it stays as it is.
        if (reflectionRow(c, stepKey, questionId) != write.written)
            return;
        if (!write.replaced) {
            c.execute(QStringLiteral("DELETE FROM local_reflections WHERE step_key = ? AND question_id = ?"),
                      {stepKey, questionId});
            return;
        }
        const DbRow &before = *write.replaced;
        c.execute(QStringLiteral("UPDATE local_reflections SET reason_code = ?, updated_at = ?, sync_status = ? "
                                 "WHERE step_key = ? AND question_id = ?"),
                  {SqlValue::fromJson(before["reason_code"]), SqlValue::fromJson(before["updated_at"]),
                   SqlValue::fromJson(before["sync_status"]), stepKey, questionId});
    };
    return db.inTransaction<void>(std::move(undo), "undoReflection");
}
} // namespace

// ---- notes

QCoro::Task<ApiResult<QString>> QuizService::getNote(qint64 questionId, QString stepKey)
{
    using Result = ApiResult<QString>;
    if (_isOffline()) {
        OfflineDb *db = _db();
        if (!db)
            co_return Result::success(QString());
        const DbResult<std::optional<QString>> note = co_await db->getNote(stepKey, questionId);
        co_return Result::success(note && note->has_value() ? **note : QString());
    }
    RequestOptions options;
    options.query = {{QStringLiteral("step"), stepKey}};
    const QString path = Endpoints::note(questionId);
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, options);
    if (!answer || answer.data->status != 200)
        co_return Result::success(QString());
    const Json body = ApiClient::jsonOf(*answer.data);
    co_return Result::success(JsonRead::text(JsonRead::at(body, "note")));
}

QCoro::Task<ApiResult<bool>> QuizService::saveNote(qint64 questionId, QString stepKey, QString note)
{
    const SyncOps::Op &save = SyncOps::op(SyncOps::Type::noteSave);
    OfflineFirst::Write<bool> write;
    write.local = [this, questionId, stepKey, note] { return _saveNoteLocally(questionId, stepKey, note); };
    write.request = [api = m_deps.api, path = save.path,
                     body = SyncOps::onlineBody(save, noteValues(questionId, stepKey, note))] {
        return api->post(path, body);
    };
    write.result = &taken;
    write.queuesOn = &QuizService::_serverUnreachable;
    co_return co_await OfflineFirst::write(_isOffline(), std::move(write));
}

QCoro::Task<ApiResult<bool>> QuizService::_saveNoteLocally(qint64 questionId, QString stepKey, QString note)
{
    Outbox::Write<void> write = [stepKey, questionId, note](SqlConnection &c, Outbox::Queue &queue) {
        LocalRows::upsertNote(c, stepKey, questionId, note, queue.time(), QStringLiteral("pending"));
        queue.add(SyncOps::op(SyncOps::Type::noteSave), QString(), noteValues(questionId, stepKey, note));
    };
    const QString owner = _owner();
    co_return co_await OfflineFirst::writeLocally(_db(), owner, std::move(write), "saveNoteLocally");
}

// ---- highlights

QString QuizService::_normHlColor(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("yellow");
    const QString colour = JsonRead::text(value).trimmed().toLower();
    static const QStringList known{QStringLiteral("yellow"), QStringLiteral("green"), QStringLiteral("blue"),
                                   QStringLiteral("pink")};
    return known.contains(colour) ? colour : QStringLiteral("yellow");
}

QCoro::Task<QHash<QString, QString>> QuizService::_loadColorCache()
{
    QHash<QString, QString> cache;
    if (!m_deps.secureStore)
        co_return cache;
    const QString key = QLatin1String(kHighlightColorsKey);
    const SecureStoreRead read = co_await m_deps.secureStore->read(key);
    if (!read.hasValue() || read.text().isEmpty())
        co_return cache;
    const auto parsed = DbJson::parse(read.text());
    if (!parsed || !parsed->is_object())
        co_return cache;
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        cache.insert(QString::fromStdString(it.key()), _normHlColor(it.value()));
    co_return cache;
}

QCoro::Task<> QuizService::_rememberHlColor(QString id, QString color)
{
    if (id.isEmpty() || !m_deps.secureStore)
        co_return;
    // Read, change one entry, write back: overlapping calls take turns so no entry is lost.
    AsyncMutex::Guard guard = co_await m_colorLock->lock();
    QHash<QString, QString> cache = co_await _loadColorCache();
    cache.insert(id, _normHlColor(Json(color.toStdString())));
    QStringList ids = cache.keys();
    ids.sort();
    Json object = Json::object();
    for (const QString &key : ids)
        object[key.toStdString()] = cache.value(key).toStdString();
    const QString key = QLatin1String(kHighlightColorsKey);
    const QString text = DbJson::compact(object);
    const SecureStoreWrite written = co_await m_deps.secureStore->write(key, text);
    if (!written.ok())
        logLine("Offline", QStringLiteral("highlight colour not remembered: ") + written.error->message);
}

QCoro::Task<ApiResult<std::vector<Json>>> QuizService::getHighlights(qint64 questionId, QString stepKey)
{
    using Result = ApiResult<std::vector<Json>>;
    std::vector<Json> items;
    if (_isOffline()) {
        OfflineDb *db = _db();
        if (!db)
            co_return Result::success(items);
        const DbResult<std::vector<DbRow>> rows = co_await db->getHighlightsForQuestion(stepKey, questionId);
        if (!rows)
            co_return Result::success(items);
        for (const DbRow &row : *rows) {
            const QString serverId = JsonRead::idText(JsonRead::at(row, "server_id"), JsonRead::kNumbersAsJson);
            items.push_back(
                Json{{"id", serverId.isEmpty() ? row.value("local_id", Json()) : Json(serverId.toStdString())},
                     {"zone", row.value("zone", Json())},
                     {"selected_text", row.value("selected_text", Json())},
                     {"color", _normHlColor(row.value("color", Json())).toStdString()}});
        }
        co_return Result::success(items);
    }
    RequestOptions options;
    options.query = {{QStringLiteral("step"), stepKey}};
    const QString path = Endpoints::highlights(questionId);
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, options);
    if (!answer || answer.data->status != 200)
        co_return Result::success(items);
    const Json body = ApiClient::jsonOf(*answer.data);
    if (!body.is_array())
        co_return Result::success(items);
    const QHash<QString, QString> cache = co_await _loadColorCache();
    for (Json item : JsonRead::objects(body)) {
        const Json own = item.value("color", Json());
        const QString ownText = JsonRead::text(own).trimmed();
        if (!ownText.isEmpty())
            item["color"] = _normHlColor(own).toStdString();
        else
            item["color"] = cache
                                .value(JsonRead::idText(JsonRead::at(item, "id"), JsonRead::kNumbersAsJson),
                                       QStringLiteral("yellow"))
                                .toStdString();
        items.push_back(std::move(item));
    }
    co_return Result::success(items);
}

QCoro::Task<ApiResult<QString>> QuizService::addHighlight(QString color, qint64 questionId, QString stepKey,
                                                          QString selectedText, QString zone)
{
    const QString colour = _normHlColor(Json(color.toStdString()));
    const SyncOps::Op &add = SyncOps::op(SyncOps::Type::highlightAdd);
    OfflineFirst::Write<QString> write;
    write.local = [this, colour, questionId, stepKey, selectedText, zone] {
        return _addHighlightLocally(colour, questionId, stepKey, selectedText, zone);
    };
    write.request = [api = m_deps.api, path = add.path,
                     body = SyncOps::onlineBody(add, highlightValues(colour, questionId, stepKey, selectedText,
                                                                     zone))] { return api->post(path, body); };
    write.result = [](const ApiResponse &response) {
        if (!is2xx(response.status))
            return ApiResult<QString>::failure(answerError(response));
        const Json reply = ApiClient::jsonOf(response);
        return ApiResult<QString>::success(JsonRead::idText(JsonRead::at(reply, "id"), JsonRead::kNumbersAsJson));
    };
    write.delivered = [this, colour](QString id) { return _rememberHlColor(std::move(id), colour); };
    write.queuesOn = &QuizService::_serverUnreachable;
    co_return co_await OfflineFirst::write(_isOffline(), std::move(write));
}

QCoro::Task<ApiResult<QString>> QuizService::_addHighlightLocally(QString color, qint64 questionId, QString stepKey,
                                                                  QString selectedText, QString zone)
{
    using Result = ApiResult<QString>;
    OfflineDb *db = _db();
    if (!db)
        co_return Result::failure(OfflineFirst::notOpenError());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Json row{{"local_id", id.toStdString()},      {"server_id", nullptr},
                   {"step_key", stepKey.toStdString()}, {"question_id", questionId},
                   {"zone", zone.toStdString()},        {"selected_text", selectedText.toStdString()},
                   {"color", color.toStdString()},      {"created_at", LocalTime::nowLocal().toStdString()},
                   {"sync_status", "pending"},          {"deleted", 0}};
    Outbox::Write<void> write = [id, row, values = highlightValues(color, questionId, stepKey, selectedText, zone)](
                                    SqlConnection &c, Outbox::Queue &queue) {
        LocalRows::upsertHighlight(c, row);
        queue.add(SyncOps::op(SyncOps::Type::highlightAdd), id, values);
    };
    const QString owner = _owner();
    const DbResult<void> written = co_await Outbox::write(*db, owner, std::move(write), "addHighlightLocally");
    if (!written)
        co_return Result::failure(localError(written.error()));
    co_await _rememberHlColor(id, color);
    co_return Result::success(id);
}

QCoro::Task<ApiResult<bool>> QuizService::deleteHighlight(QString highlightId)
{
    OfflineFirst::Write<bool> write;
    write.local = [this, highlightId] { return _deleteHighlightLocally(highlightId); };
    write.request = [api = m_deps.api, highlightId] { return api->del(Endpoints::highlight(highlightId)); };
    write.result = [](const ApiResponse &response) {
        // Already gone on the service is what the caller asked for.
        if (response.status == 404)
            return ApiResult<bool>::success(true);
        return taken(response);
    };
    co_return co_await OfflineFirst::write(_isOffline(), std::move(write));
}

QCoro::Task<ApiResult<bool>> QuizService::_deleteHighlightLocally(QString highlightId)
{
    Outbox::Write<void> write = [highlightId](SqlConnection &c, Outbox::Queue &queue) {
        LocalRows::markHighlightDeleted(c, highlightId);
        queue.add(SyncOps::op(SyncOps::Type::highlightDelete), QString(),
                  Json{{"highlight_id", highlightId.toStdString()}});
    };
    const QString owner = _owner();
    co_return co_await OfflineFirst::writeLocally(_db(), owner, std::move(write), "deleteHighlightLocally");
}

// ---- favourites

QCoro::Task<ApiResult<bool>> QuizService::toggleFavorite(qint64 questionId, QString stepKey)
{
    const SyncOps::Op &toggle = SyncOps::op(SyncOps::Type::favToggle);
    OfflineFirst::Write<bool> write;
    write.local = [this, questionId, stepKey] { return _toggleFavoriteLocally(questionId, stepKey); };
    write.request = [api = m_deps.api, path = toggle.path,
                     body = SyncOps::onlineBody(toggle, favoriteValues(questionId, stepKey))] {
        return api->post(path, body);
    };
    // The service decides the new state.
    write.result = [](const ApiResponse &response) {
        if (!is2xx(response.status))
            return ApiResult<bool>::failure(answerError(response));
        const Json reply = ApiClient::jsonOf(response);
        return ApiResult<bool>::success(JsonRead::isTrue(JsonRead::at(reply, "favorited")));
    };
    write.delivered = [this, questionId, stepKey](bool favorited) {
        return _storeFavorite(questionId, stepKey, favorited);
    };
    write.queuesOn = &QuizService::_serverUnreachable;
    co_return co_await OfflineFirst::write(_isOffline(), std::move(write));
}

QCoro::Task<> QuizService::_storeFavorite(qint64 questionId, QString stepKey, bool favorited)
{
    OfflineDb *db = _db();
    if (!db)
        co_return;
    const std::optional<QString> created;
    const std::optional<QString> synced = QStringLiteral("synced");
    const DbResult<void> stored = co_await db->upsertFavorite(stepKey, questionId, favorited, created, synced);
    Q_UNUSED(stored);
}

QCoro::Task<ApiResult<bool>> QuizService::_toggleFavoriteLocally(qint64 questionId, QString stepKey)
{
    using Result = ApiResult<bool>;
    OfflineDb *db = _db();
    if (!db)
        co_return Result::failure(OfflineFirst::notOpenError());
    // The stored state flips, and the operation carries the new one.
    Outbox::Write<bool> write = [stepKey, questionId](SqlConnection &c, Outbox::Queue &queue) {
        const auto current = JsonRead::integer(
            c.scalar(QStringLiteral("SELECT is_favorited FROM local_favorites WHERE step_key = ? AND question_id = ? "
                                    "LIMIT 1"),
                     {stepKey, questionId}),
            JsonRead::kNumbersOrTexts);
        const bool favorited = current.value_or(0) != 1;
        LocalRows::upsertFavorite(c, stepKey, questionId, favorited, queue.time(), QStringLiteral("pending"));
        Json values = favoriteValues(questionId, stepKey);
        values["favorited"] = favorited;
        queue.add(SyncOps::op(SyncOps::Type::favToggle), QString(), values);
        return favorited;
    };
    const QString owner = _owner();
    const DbResult<bool> state = co_await Outbox::write(*db, owner, std::move(write), "toggleFavoriteLocally");
    if (!state)
        co_return Result::failure(localError(state.error()));
    co_return Result::success(*state);
}

QCoro::Task<ApiResult<QList<qint64>>> QuizService::getFavIds(QString stepKey)
{
    RequestOptions options;
    options.query = {{QStringLiteral("step"), stepKey}};
    OfflineFirst::Read<QList<qint64>> read;
    read.rule = _readRule(std::nullopt);
    read.local = [this, stepKey] { return _getFavIdsLocal(stepKey); };
    read.request = [api = m_deps.api, options] { return api->get(QStringLiteral("/api/fav/ids"), options); };
    read.result = [](const ApiResponse &response) {
        const std::optional<Json> body = ServiceAnswer::object(response);
        if (!body)
            return ApiResult<QList<qint64>>::failure(answerError(response));
        QList<qint64> ids;
        const Json list = body->value("ids", Json::array());
        if (list.is_array()) {
            for (const Json &id : list) {
                if (const auto value = JsonRead::integer(id, JsonRead::kNumbersOrTexts))
                    ids.append(*value);
            }
        }
        return ApiResult<QList<qint64>>::success(ids);
    };
    co_return co_await OfflineFirst::read(std::move(read));
}

QCoro::Task<ApiResult<QList<qint64>>> QuizService::_getFavIdsLocal(QString stepKey)
{
    using Result = ApiResult<QList<qint64>>;
    OfflineDb *db = _db();
    if (!db)
        co_return Result::failure(OfflineFirst::notOpenError());
    const DbResult<std::vector<qint64>> ids = co_await db->getFavoriteIds(stepKey);
    if (!ids)
        co_return Result::failure(localError(ids.error()));
    co_return Result::success(QList<qint64>(ids->cbegin(), ids->cend()));
}

QCoro::Task<std::vector<Json>> QuizService::getQbankFavs(QString stepKey)
{
    if (_isOffline()) {
        OfflineDb *db = _db();
        if (!db)
            co_return std::vector<Json>{};
        DbResult<std::vector<DbRow>> rows = co_await db->getFavoritesWithPreview(stepKey);
        co_return rows ? std::move(rows).value() : std::vector<Json>{};
    }
    std::vector<Json> all = co_await getAllFavs();
    std::vector<Json> mine;
    for (Json &item : all) {
        if (JsonRead::idText(JsonRead::at(item, "step_key"), JsonRead::kNumbersAsJson) == stepKey)
            mine.push_back(std::move(item));
    }
    co_return mine;
}

QCoro::Task<QSet<qint64>> QuizService::favoriteIds(QString stepKey)
{
    QSet<qint64> ids;
    if (_isOffline()) {
        OfflineDb *db = _db();
        if (!db)
            co_return ids;
        const DbResult<std::vector<qint64>> stored = co_await db->getFavoriteIds(stepKey);
        if (stored)
            ids = QSet<qint64>(stored->cbegin(), stored->cend());
        co_return ids;
    }
    const std::vector<Json> favs = co_await getQbankFavs(stepKey);
    for (const Json &item : favs) {
        if (const auto id = JsonRead::integer(JsonRead::at(item, "id"), JsonRead::kNumbersOrTexts))
            ids.insert(*id);
    }
    co_return ids;
}

QCoro::Task<std::vector<Json>> QuizService::_listAcrossBanks(QString path)
{
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path);
    if (!answer)
        co_return std::vector<Json>{};
    const Json body = ApiClient::jsonOf(*answer.data);
    if (body.is_null())
        co_return std::vector<Json>{};
    if (!body.is_array())
        co_return std::vector<Json>{};
    for (const Json &item : body) {
        if (!item.is_object())
            co_return std::vector<Json>{};
    }
    co_return JsonRead::objects(body);
}

QCoro::Task<std::vector<Json>> QuizService::getAllFavs()
{
    const QString path = QStringLiteral("/api/favs/all");
    co_return co_await _listAcrossBanks(path);
}

QCoro::Task<std::vector<Json>> QuizService::getAllNotes()
{
    const QString path = QStringLiteral("/api/notes/all");
    co_return co_await _listAcrossBanks(path);
}

QCoro::Task<Json> QuizService::getAllHighlights()
{
    Json result{{"mcq", Json::array()}, {"books", Json::array()}};
    const QString path = QStringLiteral("/api/highlights/all");
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path);
    if (!answer)
        co_return result;
    const Json body = ApiClient::jsonOf(*answer.data);
    if (!body.is_object())
        co_return result;
    for (const char *key : {"mcq", "books"}) {
        const Json list = body.value(key, Json::array());
        const std::vector<Json> items = JsonRead::objects(list);
        if (!list.is_array() || items.size() != list.size())
            co_return Json{{"mcq", Json::array()}, {"books", Json::array()}};
        result[key] = Json(items);
    }
    co_return result;
}

// ---- reflections

QCoro::Task<ApiResult<bool>> QuizService::submitReflection(qint64 questionId, QString reasonCode, QString qbankKey)
{
    using Result = ApiResult<bool>;
    if (_isOffline())
        co_return co_await _queueReflection(questionId, reasonCode, qbankKey);

    // "pending" until the service has it, so a mirror never overwrites a reflection it has not received. What the
    // row held before is kept, to be put back when the reflection is not delivered and not queued either.
    std::optional<ReflectionWrite> written;
    if (OfflineDb *db = _db()) {
        const QString pending = QStringLiteral("pending");
        DbResult<ReflectionWrite> stored = co_await writeReflection(*db, qbankKey, questionId, reasonCode, pending);
        if (stored)
            written = std::move(stored).value();
    }
    const SyncOps::Op &reflection = SyncOps::op(SyncOps::Type::reflection);
    const Json body = SyncOps::onlineBody(reflection, reflectionValues(questionId, reasonCode, qbankKey));
    const ApiResult<ApiResponse> answer = co_await m_deps.api->post(reflection.path, body);
    // Without an answer, or when the service is failing (5xx), the reflection waits in the queue; any other outcome
    // is final, and a refused reflection must not shadow the service's value as "pending" for ever.
    if (!answer && (_serverUnreachable(*answer.error) || answer.error->statusCode >= 500))
        co_return co_await _queueReflection(questionId, reasonCode, qbankKey);
    if (!answer || !is2xx(answer.data->status)) {
        const ApiError refused = answer ? answerError(*answer.data) : *answer.error;
        OfflineDb *db = _db();
        if (db && written) {
            const DbResult<void> undone = co_await undoReflection(*db, qbankKey, questionId, std::move(*written));
            if (!undone)
                logLine("Offline", u"a refused reflection stays stored: " + undone.errorMessage());
        }
        co_return Result::failure(refused);
    }
    if (OfflineDb *db = _db()) {
        const QString synced = QStringLiteral("synced");
        const DbResult<void> stored = co_await db->upsertReflection(qbankKey, questionId, reasonCode, synced);
        Q_UNUSED(stored);
    }
    co_return Result::success(true);
}

QCoro::Task<ApiResult<bool>> QuizService::_queueReflection(qint64 questionId, QString reasonCode, QString qbankKey)
{
    Outbox::Write<void> write = [qbankKey, questionId, reasonCode](SqlConnection &c, Outbox::Queue &queue) {
        LocalRows::upsertReflection(c, qbankKey, questionId, reasonCode, queue.time(), QStringLiteral("pending"));
        queue.add(SyncOps::op(SyncOps::Type::reflection), QString(),
                  reflectionValues(questionId, reasonCode, qbankKey));
    };
    const QString owner = _owner();
    co_return co_await OfflineFirst::writeLocally(_db(), owner, std::move(write), "saveReflectionLocally");
}
