/*
 * Stores the user's own rows of a bank and moves them to 'synced' once the queued operation that
 * carried them has been delivered. A row keeps its state in sync_status, and the functions ending
 * in Synced change it after asking SyncQueueWatch whether a newer change of the same thing still
 * waits. That question gives the right answer only while the delivered operation is itself still
 * queued. No function here opens a transaction, so a caller whose writes must stand or fall
 * together has to hold one around them.
 */
#include "core/offline/db/local_rows.h"

#include <initializer_list>

#include "core/offline/db/db_rows.h"
#include "core/offline/db/sql/sql_connection.h"
#include "core/offline/db/sync_queue_watch.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync/sync_payload.h"
#include "core/offline/sync/sync_queue_rows.h"
#include "core/util/json_read.h"

namespace {
// These lists are the column names handed to DbRows::replace by the upsert functions that take a
// whole row. A column added to one of the tables has to be added to its list as well before those
// functions can name it.
const std::initializer_list<const char *> kBlockColumns = {
    "local_id",     "server_id",        "step_key",         "user_id",    "total_questions", "correct_count",
    "label",        "question_ids",     "has_question_ids", "created_at", "completed_at",    "sync_status",
    "is_exam_mode", "sec_per_question", "elapsed_seconds",  "test_uuid",  "block_index"};
const std::initializer_list<const char *> kResponseColumns = {"id",         "block_local_id",  "question_id",
                                                              "step_key",   "selected_answer", "selected_answer_id",
                                                              "is_correct", "sync_status"};
const std::initializer_list<const char *> kHighlightColumns = {
    "local_id",      "server_id", "step_key",   "question_id", "zone",
    "selected_text", "color",     "created_at", "sync_status", "deleted"};
const std::initializer_list<const char *> kSavedMediaColumns = {
    "local_id",  "server_id", "step_key",   "step_int",   "question_id", "filename", "media_type",
    "bank_name", "note",      "created_at", "updated_at", "sync_status", "deleted"};

// One row of a user-data table and the keys under which its waiting operations are filed (SyncQueueWatch).
struct DeliveredRow {
    // Joined into the SQL text, not bound, so it must be a constant and never come from input.
    const char *table;
    // The column compared with the delivered value; joined into the SQL text like the table name.
    const char *valueColumn;
    // The operation type under which the queue is searched for waiting changes.
    const char *opType;
    QString bankKey;     // the bank key as the payload holds it
    QString questionKey; // the question id as the payload holds it
};

// Two checks guard the mark, because neither is enough alone. If note "a" was delivered while the
// row already holds "b", the value comparison matches nothing and the row stays pending. If a
// favourite went on, off and on again, the value equals the delivered one, but the later
// operations are still queued, so the count is 2 or more and the row stays pending too. Returns
// whether a row was changed.
bool markDelivered(SqlConnection &db, const DeliveredRow &row, const QString &stepKey, qint64 questionId,
                   const SqlValue &delivered)
{
    // The delivered operation is still queued: a second one means a change made since waits.
    if (SyncQueueWatch::countWaiting(db, row.opType, row.bankKey, row.questionKey) >= 2)
        return false;
    // The table and column names are this file's own constants.
    return db.execute(QStringLiteral("UPDATE ") + QLatin1String(row.table) +
                          QStringLiteral(" SET sync_status = 'synced' WHERE step_key = ? AND question_id = ? AND "
                                         "sync_status = 'pending' AND ") +
                          QLatin1String(row.valueColumn) + QStringLiteral(" = ?"),
                      {stepKey, questionId, delivered}) > 0;
}
} // namespace

namespace LocalRows {

void upsertBlock(SqlConnection &db, const DbRow &row)
{
    DbRows::replace(db, "local_blocks", kBlockColumns, row);
}

void upsertResponse(SqlConnection &db, const DbRow &row)
{
    DbRows::replace(db, "local_responses", kResponseColumns, row);
}

void upsertHighlight(SqlConnection &db, const DbRow &row)
{
    DbRows::replace(db, "local_highlights", kHighlightColumns, row);
}

// Leaves sync_status as it is; an unknown local id changes nothing and raises no error.
void completeBlock(SqlConnection &db, const QString &completedAt, qint64 correctCount, const QString &localId)
{
    db.execute(QStringLiteral("UPDATE local_blocks SET completed_at = ?, correct_count = ? WHERE local_id = ?"),
               {completedAt, correctCount, localId});
}

void deleteBlock(SqlConnection &db, const QString &blockId)
{
    // Both table deletes match the block's local id, not its server_id.
    db.execute(QStringLiteral("DELETE FROM local_responses WHERE block_local_id = ?"), {blockId});
    db.execute(QStringLiteral("DELETE FROM local_blocks WHERE local_id = ?"), {blockId});
    SyncQueueRows::deleteForBlock(db, blockId);
}

// The row stays in the table, so its server_id can still be read by local id, while
// getHighlightsForQuestion stops returning it at once.
void markHighlightDeleted(SqlConnection &db, const QString &localId)
{
    db.execute(
        QStringLiteral("UPDATE local_highlights SET deleted = 1, sync_status = 'deleted_pending' WHERE local_id = ?"),
        {localId});
}

// Taking a favourite back is also a write of a row, with is_favorited 0, so that
// markFavoriteSynced later finds something to mark.
void upsertFavorite(SqlConnection &db, const QString &stepKey, qint64 questionId, bool favorited,
                    const QString &createdAt, const QString &syncStatus)
{
    db.execute(QStringLiteral("INSERT OR REPLACE INTO local_favorites (step_key, question_id, is_favorited, "
                              "created_at, sync_status) VALUES (?, ?, ?, ?, ?)"),
               {stepKey, questionId, favorited, createdAt, syncStatus});
}

void upsertNote(SqlConnection &db, const QString &stepKey, qint64 questionId, const QString &note,
                const QString &updatedAt, const QString &syncStatus)
{
    db.execute(QStringLiteral("INSERT OR REPLACE INTO local_notes (step_key, question_id, note, updated_at, "
                              "sync_status) VALUES (?, ?, ?, ?, ?)"),
               {stepKey, questionId, note, updatedAt, syncStatus});
}

void upsertReflection(SqlConnection &db, const QString &stepKey, qint64 questionId, const QString &reasonCode,
                      const QString &updatedAt, const QString &syncStatus)
{
    // The reason code is stored unchecked; getReflectionCounts leaves out a code it does not know.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO local_reflections (step_key, question_id, reason_code, "
                              "updated_at, sync_status) VALUES (?, ?, ?, ?, ?)"),
               {stepKey, questionId, reasonCode, updatedAt, syncStatus});
}

void upsertSavedMedia(SqlConnection &db, const DbRow &row)
{
    DbRows::replace(db, "local_saved_media", kSavedMediaColumns, row);
}

std::optional<DbRow> savedMediaByLocalId(SqlConnection &db, const QString &localId)
{
    return DbRows::first(db, QStringLiteral("SELECT * FROM local_saved_media WHERE local_id = ? LIMIT 1"), {localId});
}

void markSavedMediaDeleted(SqlConnection &db, const QString &localId)
{
    db.execute(
        QStringLiteral("UPDATE local_saved_media SET deleted = 1, sync_status = 'deleted_pending' WHERE local_id = ?"),
        {localId});
}

// Unlike markDelivered this compares no answer with the stored one, so the queue count is what
// protects an answer changed since.
bool markResponseSynced(SqlConnection &db, const QString &blockId, qint64 questionId)
{
    if (SyncQueueWatch::countWaiting(db, "block_answer", SyncQueueWatch::textKey(blockId),
                                     SyncQueueWatch::questionKey(questionId)) >= 2)
        return false;
    db.execute(QStringLiteral("UPDATE local_responses SET sync_status = 'synced' WHERE block_local_id = ? AND "
                              "question_id = ?"),
               {blockId, questionId});
    return true;
}

bool markNoteSynced(SqlConnection &db, const QString &stepKey, qint64 questionId, const QString &note)
{
    const DeliveredRow row{"local_notes", "note", "note_save", SyncQueueWatch::textKey(stepKey),
                           SyncQueueWatch::questionKey(questionId)};
    return markDelivered(db, row, stepKey, questionId, note);
}

bool markFavoriteSynced(SqlConnection &db, const QString &stepKey, qint64 questionId, bool favorited)
{
    const DeliveredRow row{"local_favorites", "is_favorited", "fav_toggle", SyncQueueWatch::textKey(stepKey),
                           SyncQueueWatch::questionKey(questionId)};
    // Bound as 1 or 0, the same numbers the queries on is_favorited compare with.
    return markDelivered(db, row, stepKey, questionId, favorited ? 1 : 0);
}

bool markReflectionSynced(SqlConnection &db, const QString &stepKey, qint64 questionId, const QString &reasonCode)
{
    // A reflection names its question as text.
    const DeliveredRow row{"local_reflections", "reason_code", "reflection", SyncQueueWatch::textKey(stepKey),
                           SyncQueueWatch::textKey(QString::number(questionId))};
    return markDelivered(db, row, stepKey, questionId, reasonCode);
}

// Removes the row whatever its deleted flag or sync_status, so the caller decides when it is no
// longer needed; markSavedMediaDeleted is the step that keeps it.
void purgeSavedMedia(SqlConnection &db, const QString &localId)
{
    db.execute(QStringLiteral("DELETE FROM local_saved_media WHERE local_id = ?"), {localId});
}
} // namespace LocalRows
