#include "core/offline/db/sync_queue_watch.h"

#include "core/offline/db/db_json.h"
#include "core/offline/db/sql/sql_connection.h"

#include <string_view>

#include <sqlite3.h>

namespace {
// The text after the first occurrence of key, up to the first byte for which stop is true; empty when key is missing
// or that byte is not `closing`.
std::string_view valueAfter(std::string_view payload, std::string_view key, bool (*stop)(char), char closing)
{
    const size_t at = payload.find(key);
    if (at == std::string_view::npos)
        return {};
    const size_t begin = at + key.size();
    size_t end = begin;
    while (end < payload.size() && !stop(payload[end]))
        ++end;
    if (end >= payload.size() || payload[end] != closing)
        return {};
    return payload.substr(begin, end - begin);
}

void resultText(sqlite3_context *context, std::string_view text, bool found)
{
    if (!found)
        sqlite3_result_null(context);
    else
        sqlite3_result_text(context, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

std::string_view payloadOf(sqlite3_value *value)
{
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return {};
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return text ? std::string_view(text, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

// queued_block_key(payload): the escaped id between `"_local_block_id":"` and the closing quote, or NULL.
void queuedBlockKey(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::string_view payload = payloadOf(argv[0]);
    static constexpr std::string_view key = "\"_local_block_id\":\"";
    const size_t at = payload.find(key);
    if (at == std::string_view::npos) {
        sqlite3_result_null(context);
        return;
    }
    // The id runs to the first quote that no backslash escapes.
    size_t end = at + key.size();
    while (end < payload.size() && payload[end] != '"')
        end += payload[end] == '\\' ? 2 : 1;
    resultText(context, payload.substr(at + key.size(), end - at - key.size()), end < payload.size());
}

// queued_question_key(payload): the digits (and sign) between `"question_id":` and the comma after them, or NULL.
void queuedQuestionKey(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::string_view value = valueAfter(
        payloadOf(argv[0]), "\"question_id\":", [](char c) { return !(c == '-' || (c >= '0' && c <= '9')); }, ',');
    resultText(context, value, !value.empty());
}

// sync_queue_changed(id): notes the row with the watch the function was installed with.
void noteChanged(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        static_cast<SyncQueueWatch *>(sqlite3_user_data(context))->note(sqlite3_value_int64(argv[0]));
    sqlite3_result_null(context);
}

// The pending answer as queued_answers files it: NEW's keys, when NEW is a pending block_answer holding both.
const char *const kFileAnswer =
    "INSERT INTO queued_answers (op_id, block_key, question_key) SELECT NEW.id, b, q FROM (SELECT "
    "queued_block_key(NEW.payload) AS b, queued_question_key(NEW.payload) AS q) WHERE NEW.op_type = 'block_answer' "
    "AND NEW.attempt_count < 1000000 AND b IS NOT NULL AND q IS NOT NULL;";
} // namespace

void SyncQueueWatch::install(SqlConnection &db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    db.throwOnError(sqlite3_create_function_v2(db.handle(), "queued_block_key", 1, flags, nullptr, &queuedBlockKey,
                                               nullptr, nullptr, nullptr));
    db.throwOnError(sqlite3_create_function_v2(db.handle(), "queued_question_key", 1, flags, nullptr,
                                               &queuedQuestionKey, nullptr, nullptr, nullptr));
    db.throwOnError(sqlite3_create_function_v2(db.handle(), "sync_queue_changed", 1, SQLITE_UTF8, this, &noteChanged,
                                               nullptr, nullptr, nullptr));
    db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS queued_answers (op_id INTEGER PRIMARY KEY, block_key "
                           "TEXT NOT NULL, question_key TEXT NOT NULL)"));
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS temp.queued_answers_by_key ON queued_answers (block_key, "
                           "question_key)"));
    db.exec(QStringLiteral("DELETE FROM temp.queued_answers"));
    db.exec(QStringLiteral("INSERT INTO temp.queued_answers (op_id, block_key, question_key) SELECT id, b, q FROM "
                           "(SELECT id, queued_block_key(payload) AS b, queued_question_key(payload) AS q FROM "
                           "main.sync_queue WHERE op_type = 'block_answer' AND attempt_count < 1000000) WHERE b IS "
                           "NOT NULL AND q IS NOT NULL"));
    db.exec(
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sync_queue_added AFTER INSERT ON main.sync_queue BEGIN ") +
        QLatin1String(kFileAnswer) + QStringLiteral(" END"));
    db.exec(
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sync_queue_updated AFTER UPDATE ON main.sync_queue "
                       "BEGIN SELECT sync_queue_changed(OLD.id); DELETE FROM queued_answers WHERE op_id = OLD.id; ") +
        QLatin1String(kFileAnswer) + QStringLiteral(" END"));
    db.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sync_queue_removed AFTER DELETE ON main.sync_queue "
                           "BEGIN SELECT sync_queue_changed(OLD.id); DELETE FROM queued_answers WHERE op_id = OLD.id; "
                           "END"));
}

void SyncQueueWatch::restart()
{
    const QMutexLocker lock(&m_mutex);
    m_watching = true;
    m_changed.clear();
}

void SyncQueueWatch::stop()
{
    const QMutexLocker lock(&m_mutex);
    m_watching = false;
    m_changed.clear();
}

bool SyncQueueWatch::changedSinceRestart(qint64 id) const
{
    const QMutexLocker lock(&m_mutex);
    return m_changed.contains(id);
}

void SyncQueueWatch::note(qint64 id)
{
    const QMutexLocker lock(&m_mutex);
    if (m_watching)
        m_changed.insert(id);
}

QString SyncQueueWatch::blockKey(const QString &blockId)
{
    const QString quoted = DbJson::compact(nlohmann::ordered_json(blockId.toStdString()));
    return quoted.mid(1, quoted.size() - 2);
}

QString SyncQueueWatch::questionKey(qint64 questionId)
{
    return QString::number(questionId);
}
