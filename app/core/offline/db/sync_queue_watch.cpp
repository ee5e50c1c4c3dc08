#include "core/offline/db/sync_queue_watch.h"

#include "core/offline/db/db_json.h"
#include "core/offline/db/sql/sql_connection.h"

#include <string>
#include <string_view>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {
void resultText(sqlite3_context *context, std::string_view text, bool found)
{
    if (!found)
        sqlite3_result_null(context);
    else
        sqlite3_result_text(context, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

std::string_view textOf(sqlite3_value *value)
{
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return {};
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return text ? std::string_view(text, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

// `"<key>":` as the payload writer spells a key.
std::string keyText(std::string_view key)
{
    std::string text;
    text.reserve(key.size() + 3);
    text += '"';
    text += key;
    text += "\":";
    return text;
}

// queued_text(payload, key): at the first `"<key>":"`, the escaped string up to the quote that closes it; else NULL.
void queuedText(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::string_view payload = textOf(argv[0]);
    const std::string key = keyText(textOf(argv[1])) + '"';
    const size_t at = payload.find(key);
    if (at == std::string_view::npos) {
        sqlite3_result_null(context);
        return;
    }
    const size_t begin = at + key.size();
    size_t end = begin; // the first quote that no backslash escapes
    while (end < payload.size() && payload[end] != '"')
        end += payload[end] == '\\' ? 2 : 1;
    resultText(context, payload.substr(begin, end - begin), end < payload.size());
}

// queued_number(payload, key): at the first `"<key>":`, the digits (and sign) when a comma follows them; else NULL.
void queuedNumber(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::string_view payload = textOf(argv[0]);
    const std::string key = keyText(textOf(argv[1]));
    const size_t at = payload.find(key);
    size_t end = at == std::string_view::npos ? payload.size() : at + key.size();
    const size_t begin = end;
    while (end < payload.size() && (payload[end] == '-' || (payload[end] >= '0' && payload[end] <= '9')))
        ++end;
    resultText(context, payload.substr(begin, end - begin), end > begin && end < payload.size() && payload[end] == ',');
}

// sync_queue_changed(id): notes the row with the watch the function was installed with.
void noteChanged(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        static_cast<SyncQueueWatch *>(sqlite3_user_data(context))->note(sqlite3_value_int64(argv[0]));
    sqlite3_result_null(context);
}

// The keys under which queued_rows files a pending row, by operation: the row's own key text and its question's, as
// the delivered row's mark looks for them. op and payload are the SQL of the row's op_type and payload.
QString keysOf(const QString &op, const QString &payload)
{
    return u"CASE "_s + op + u" WHEN 'block_answer' THEN queued_text("_s + payload +
           u", '_local_block_id') WHEN 'reflection' THEN queued_text("_s + payload +
           u", 'qbank_id') ELSE queued_text("_s + payload + u", 'step') END AS r, CASE "_s + op +
           u" WHEN 'reflection' THEN queued_text("_s + payload + u", 'question_id') ELSE queued_number("_s + payload +
           u", 'question_id') END AS q"_s;
}

const QString kMarked = u"('block_answer', 'note_save', 'fav_toggle', 'reflection')"_s;

// NEW filed when it is a pending row of a marked operation holding both keys.
QString fileNew()
{
    return u"INSERT INTO queued_rows (op_id, op_type, row_key, question_key) SELECT NEW.id, NEW.op_type, r, q FROM "
           u"(SELECT "_s +
           keysOf(u"NEW.op_type"_s, u"NEW.payload"_s) + u") WHERE NEW.op_type IN "_s + kMarked +
           u" AND NEW.attempt_count < 1000000 AND r IS NOT NULL AND q IS NOT NULL;"_s;
}
} // namespace

void SyncQueueWatch::install(SqlConnection &db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    db.throwOnError(sqlite3_create_function_v2(db.handle(), "queued_text", 2, flags, nullptr, &queuedText, nullptr,
                                               nullptr, nullptr));
    db.throwOnError(sqlite3_create_function_v2(db.handle(), "queued_number", 2, flags, nullptr, &queuedNumber, nullptr,
                                               nullptr, nullptr));
    db.throwOnError(sqlite3_create_function_v2(db.handle(), "sync_queue_changed", 1, SQLITE_UTF8, this, &noteChanged,
                                               nullptr, nullptr, nullptr));
    db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS queued_rows (op_id INTEGER PRIMARY KEY, op_type TEXT NOT "
                           "NULL, row_key TEXT NOT NULL, question_key TEXT NOT NULL)"));
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS temp.queued_rows_by_key ON queued_rows (op_type, row_key, "
                           "question_key)"));
    db.exec(QStringLiteral("DELETE FROM temp.queued_rows"));
    db.exec(u"INSERT INTO temp.queued_rows (op_id, op_type, row_key, question_key) SELECT id, op_type, r, q FROM "
            u"(SELECT id, op_type, "_s +
            keysOf(u"op_type"_s, u"payload"_s) + u" FROM main.sync_queue WHERE op_type IN "_s + kMarked +
            u" AND attempt_count < 1000000) WHERE r IS NOT NULL AND q IS NOT NULL"_s);
    const QString file = fileNew();
    db.exec(
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sync_queue_added AFTER INSERT ON main.sync_queue BEGIN ") +
        file + QStringLiteral(" END"));
    db.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sync_queue_updated AFTER UPDATE ON main.sync_queue "
                           "BEGIN SELECT sync_queue_changed(OLD.id); DELETE FROM queued_rows WHERE op_id = OLD.id; ") +
            file + QStringLiteral(" END"));
    db.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sync_queue_removed AFTER DELETE ON main.sync_queue "
                           "BEGIN SELECT sync_queue_changed(OLD.id); DELETE FROM queued_rows WHERE op_id = OLD.id; "
                           "END"));
}

qint64 SyncQueueWatch::countWaiting(SqlConnection &db, const char *opType, const QString &rowKey,
                                    const QString &questionKey)
{
    const auto rows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM temp.queued_rows WHERE op_type = "
                                               "? AND row_key = ? AND question_key = ? LIMIT 2)"),
                                {QString::fromLatin1(opType), rowKey, questionKey});
    return rows.is_number_integer() ? rows.get<qint64>() : 0;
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

QString SyncQueueWatch::textKey(const QString &text)
{
    const QString quoted = DbJson::compact(nlohmann::ordered_json(text.toStdString()));
    return quoted.mid(1, quoted.size() - 2);
}

QString SyncQueueWatch::questionKey(qint64 questionId)
{
    return QString::number(questionId);
}
