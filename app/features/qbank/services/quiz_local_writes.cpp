#include "features/qbank/services/quiz_local_writes.h"

#include "core/offline/db_json.h"
#include "core/offline/db_rows.h"
#include "core/offline/offline_db.h"
#include "core/offline/sql/sql_transaction.h"
#include "core/offline/sync_payload.h"
#include "core/util/local_time.h"

#include <functional>

namespace {
using json = nlohmann::ordered_json;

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

void insertOp(SqlConnection &db, const QuizLocalWrites::Op &op, const QString &createdAt)
{
    const json stored = SyncPayload::withOwnerAndUuid(op.payload, op.ownerEmail);
    db.execute(
        QStringLiteral("INSERT INTO sync_queue (op_type, payload, created_at, attempt_count) VALUES (?, ?, ?, 0)"),
        {op.type, SyncPayload::text(stored), createdAt});
}

template<typename T>
QCoro::Task<DbResult<T>> inTransaction(OfflineDb &db, std::function<T(SqlConnection &)> write, const char *name)
{
    std::function<T(SqlConnection &)> work = [write = std::move(write)](SqlConnection &connection) {
        SqlTransaction transaction(connection);
        if constexpr (std::is_void_v<T>) {
            write(connection);
            transaction.commit();
        } else {
            T value = write(connection);
            transaction.commit();
            return value;
        }
    };
    co_return co_await db.job<T>(std::move(work), name);
}
} // namespace

QCoro::Task<DbResult<void>> QuizLocalWrites::startBlock(OfflineDb &db, DbRow blockRow, Op op)
{
    const QString now = LocalTime::nowLocal();
    std::function<void(SqlConnection &)> write = [blockRow = std::move(blockRow), op = std::move(op),
                                                  now](SqlConnection &c) {
        DbRows::replace(c, "local_blocks", kBlockColumns, blockRow);
        insertOp(c, op, now);
    };
    co_return co_await inTransaction<void>(db, std::move(write), "startBlock");
}

QCoro::Task<DbResult<void>> QuizLocalWrites::answer(OfflineDb &db, DbRow responseRow, Op op)
{
    const QString now = LocalTime::nowLocal();
    std::function<void(SqlConnection &)> write = [row = std::move(responseRow), op = std::move(op),
                                                  now](SqlConnection &c) {
        DbRows::replace(c, "local_responses", kResponseColumns, row);
        insertOp(c, op, now);
    };
    co_return co_await inTransaction<void>(db, std::move(write), "answerLocally");
}

QCoro::Task<DbResult<void>> QuizLocalWrites::complete(OfflineDb &db, QString completedAt, qint64 correctCount,
                                                      QString blockId, Op op)
{
    const QString now = LocalTime::nowLocal();
    std::function<void(SqlConnection &)> write = [completedAt, correctCount, blockId, op = std::move(op),
                                                  now](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE local_blocks SET completed_at = ?, correct_count = ? WHERE local_id = ?"),
                  {completedAt, correctCount, blockId});
        insertOp(c, op, now);
    };
    co_return co_await inTransaction<void>(db, std::move(write), "completeLocally");
}

QCoro::Task<DbResult<void>> QuizLocalWrites::deleteBlock(OfflineDb &db, QString blockId, std::optional<Op> op)
{
    const QString now = LocalTime::nowLocal();
    std::function<void(SqlConnection &)> write = [blockId, op = std::move(op), now](SqlConnection &c) {
        c.execute(QStringLiteral("DELETE FROM local_responses WHERE block_local_id = ?"), {blockId});
        c.execute(QStringLiteral("DELETE FROM local_blocks WHERE local_id = ?"), {blockId});
        c.execute(QStringLiteral("DELETE FROM sync_queue WHERE instr(payload, ?) > 0 OR instr(payload, ?) > 0"),
                  {SyncPayload::blockMarker(blockId), SyncPayload::localIdMarker(blockId)});
        if (op)
            insertOp(c, *op, now);
    };
    co_return co_await inTransaction<void>(db, std::move(write), "deleteBlockLocally");
}

QCoro::Task<DbResult<void>> QuizLocalWrites::saveNote(OfflineDb &db, QString stepKey, qint64 questionId, QString note,
                                                      Op op)
{
    const QString now = LocalTime::nowLocal();
    std::function<void(SqlConnection &)> write = [stepKey, questionId, note, op = std::move(op),
                                                  now](SqlConnection &c) {
        c.execute(QStringLiteral("INSERT OR REPLACE INTO local_notes (step_key, question_id, note, updated_at, "
                                 "sync_status) VALUES (?, ?, ?, ?, 'pending')"),
                  {stepKey, questionId, note, now});
        insertOp(c, op, now);
    };
    co_return co_await inTransaction<void>(db, std::move(write), "saveNoteLocally");
}

QCoro::Task<DbResult<void>> QuizLocalWrites::addHighlight(OfflineDb &db, DbRow highlightRow, Op op)
{
    const QString now = LocalTime::nowLocal();
    std::function<void(SqlConnection &)> write = [row = std::move(highlightRow), op = std::move(op),
                                                  now](SqlConnection &c) {
        DbRows::replace(c, "local_highlights", kHighlightColumns, row);
        insertOp(c, op, now);
    };
    co_return co_await inTransaction<void>(db, std::move(write), "addHighlightLocally");
}

QCoro::Task<DbResult<void>> QuizLocalWrites::deleteHighlight(OfflineDb &db, QString localId, Op op)
{
    const QString now = LocalTime::nowLocal();
    std::function<void(SqlConnection &)> write = [localId, op = std::move(op), now](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE local_highlights SET deleted = 1, sync_status = 'deleted_pending' WHERE "
                                 "local_id = ?"),
                  {localId});
        insertOp(c, op, now);
    };
    co_return co_await inTransaction<void>(db, std::move(write), "deleteHighlightLocally");
}

QCoro::Task<DbResult<bool>> QuizLocalWrites::toggleFavorite(OfflineDb &db, QString stepKey, qint64 questionId, Op op)
{
    const QString now = LocalTime::nowLocal();
    std::function<bool(SqlConnection &)> write = [stepKey, questionId, op = std::move(op), now](SqlConnection &c) {
        const auto current = DbJson::integer(
            c.scalar(QStringLiteral("SELECT is_favorited FROM local_favorites WHERE step_key = ? AND question_id = ? "
                                    "LIMIT 1"),
                     {stepKey, questionId}));
        const bool favorited = current.value_or(0) != 1;
        c.execute(QStringLiteral("INSERT OR REPLACE INTO local_favorites (step_key, question_id, is_favorited, "
                                 "created_at, sync_status) VALUES (?, ?, ?, ?, 'pending')"),
                  {stepKey, questionId, favorited, now});
        Op queued = op;
        queued.payload["favorited"] = favorited;
        insertOp(c, queued, now);
        return favorited;
    };
    co_return co_await inTransaction<bool>(db, std::move(write), "toggleFavoriteLocally");
}

QCoro::Task<DbResult<void>> QuizLocalWrites::saveReflection(OfflineDb &db, QString stepKey, qint64 questionId,
                                                            QString reasonCode, Op op)
{
    const QString now = LocalTime::nowLocal();
    std::function<void(SqlConnection &)> write = [stepKey, questionId, reasonCode, op = std::move(op),
                                                  now](SqlConnection &c) {
        c.execute(QStringLiteral("INSERT OR REPLACE INTO local_reflections (step_key, question_id, reason_code, "
                                 "updated_at, sync_status) VALUES (?, ?, ?, ?, 'pending')"),
                  {stepKey, questionId, reasonCode, now});
        insertOp(c, op, now);
    };
    co_return co_await inTransaction<void>(db, std::move(write), "saveReflectionLocally");
}
