// The rows of the sync queue: operations that wait to be replayed to the service, in id order.
#include "core/offline/offline_db.h"

#include "core/offline/db/db_json.h"
#include "core/offline/db/db_rows.h"
#include "core/offline/db/sql/sql_transaction.h"
#include "core/offline/db/sync_queue_watch.h"
#include "core/offline/sync/sync_payload.h"
#include "core/offline/sync/sync_queue_rows.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"

namespace {
using json = nlohmann::ordered_json;
} // namespace

QCoro::Task<DbResult<qint64>> OfflineDb::enqueueSyncOp(QString opType, DbRow payload, QString ownerEmail)
{
    const json stored = SyncPayload::withOwnerAndUuid(std::move(payload), ownerEmail);
    const QString now = LocalTime::nowLocal();
    return job<qint64>(
        [opType, stored, now](SqlConnection &db) { return SyncQueueRows::insert(db, opType, stored, now); },
        "enqueueSyncOp");
}

QCoro::Task<DbResult<void>> OfflineDb::replaceSyncOp(QString blockLocalId, DbRow payload, QString ownerEmail)
{
    const QString now = LocalTime::nowLocal();
    return job<void>(
        [blockLocalId, payload = std::move(payload), ownerEmail, now](SqlConnection &db) {
            SyncPayload::installMatcher(db);
            SqlTransaction transaction(db);
            const auto rows =
                db.query(QStringLiteral("SELECT id, payload FROM sync_queue WHERE op_type = "
                                        "'block_timer' AND contains_text(payload, ?) AND attempt_count < ? "
                                        "ORDER BY id ASC"),
                         {SyncPayload::blockMarker(blockLocalId), kQuarantined});
            if (rows.empty()) {
                SyncQueueRows::insert(db, QStringLiteral("block_timer"),
                                      SyncPayload::withOwnerAndUuid(payload, ownerEmail), now);
                transaction.commit();
                return;
            }
            // The checkpoint keeps the operation id of the first one queued; an unreadable old payload only costs
            // that id.
            std::optional<json> firstUuid;
            if (const auto old = DbJson::parse(JsonRead::text(rows.front()["payload"])); old && old->is_object()) {
                if (const auto it = old->find("_op_uuid"); it != old->end() && !it->is_null())
                    firstUuid = *it;
            }
            db.execute(QStringLiteral("UPDATE sync_queue SET payload = ? WHERE id = ?"),
                       {DbJson::compact(SyncPayload::withOwnerAndUuid(payload, ownerEmail, firstUuid)),
                        SqlValue::fromJson(rows.front()["id"])});
            for (size_t i = 1; i < rows.size(); ++i)
                db.execute(QStringLiteral("DELETE FROM sync_queue WHERE id = ?"), {SqlValue::fromJson(rows[i]["id"])});
            transaction.commit();
        },
        "replaceSyncOp");
}

QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::getPendingSyncOps()
{
    return job<std::vector<DbRow>>(
        [](SqlConnection &db) {
            return db.query(
                QStringLiteral("SELECT * FROM sync_queue WHERE attempt_count < ? ORDER BY id ASC LIMIT 100"),
                {kQuarantined});
        },
        "getPendingSyncOps");
}

QCoro::Task<DbResult<qint64>> OfflineDb::getPendingSyncCount()
{
    return job<qint64>(
        [](SqlConnection &db) {
            return JsonRead::integer(
                       db.scalar(QStringLiteral("SELECT COUNT(*) as cnt FROM sync_queue WHERE attempt_count < ?"),
                                 {kQuarantined}),
                       JsonRead::kNumbersOrTexts)
                .value_or(0);
        },
        "getPendingSyncCount");
}

QCoro::Task<DbResult<void>> OfflineDb::incrementSyncOpAttempt(qint64 id, QString error)
{
    return job<void>(
        [id, error](SqlConnection &db) {
            db.execute(
                QStringLiteral("UPDATE sync_queue SET attempt_count = attempt_count + 1, last_error = ? WHERE id = ?"),
                {error, id});
        },
        "incrementSyncOpAttempt");
}

QCoro::Task<DbResult<void>> OfflineDb::quarantineSyncOp(qint64 id, QString error)
{
    return job<void>(
        [id, error](SqlConnection &db) {
            db.execute(QStringLiteral("UPDATE sync_queue SET attempt_count = ?, last_error = ? WHERE id = ?"),
                       {kQuarantined, error, id});
        },
        "quarantineSyncOp");
}

QCoro::Task<DbResult<qint64>> OfflineDb::quarantineOpWithDependents(QString blockLocalId, qint64 id, QString error)
{
    return job<qint64>(
        [blockLocalId, id, error](SqlConnection &db) {
            SyncPayload::installMatcher(db);
            SqlTransaction transaction(db);
            db.execute(QStringLiteral("UPDATE sync_queue SET attempt_count = ?, last_error = ? WHERE id = ?"),
                       {kQuarantined, error, id});
            const int dependants =
                db.execute(QStringLiteral("UPDATE sync_queue SET attempt_count = ?, last_error = ? WHERE "
                                          "attempt_count < ? AND contains_text(payload, ?)"),
                           {kQuarantined, QString(QStringLiteral("blocked: ") + error), kQuarantined,
                            SyncPayload::blockMarker(blockLocalId)});
            transaction.commit();
            return qint64(dependants);
        },
        "quarantineOpWithDependents");
}

QCoro::Task<DbResult<void>> OfflineDb::deleteSyncOp(qint64 id)
{
    return job<void>(
        [id](SqlConnection &db) { db.execute(QStringLiteral("DELETE FROM sync_queue WHERE id = ?"), {id}); },
        "deleteSyncOp");
}

QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::readSyncPass(QString sql, SqlArgs args)
{
    SyncQueueWatch *watch = m_queueWatch.get();
    return job<std::vector<DbRow>>(
        [watch, sql, args](SqlConnection &db) {
            // In the same job as the read, so that no change falls between the two.
            watch->restart();
            return db.query(sql, args);
        },
        "readSyncPass");
}

bool OfflineDb::syncOpChangedSincePass(qint64 id) const
{
    // A job still waiting may be a writer's change to the row (a replaced timer checkpoint): reading the row again
    // comes after it.
    return m_jobsWaiting.load(std::memory_order_acquire) > 0 || m_queueWatch->changedSinceRestart(id);
}

void OfflineDb::endSyncPasses()
{
    m_queueWatch->stop();
}

QCoro::Task<DbResult<bool>> OfflineDb::hasPendingBlockStart(QString localId)
{
    return job<bool>(
        [localId](SqlConnection &db) {
            SyncPayload::installMatcher(db);
            return DbRows::exists(db,
                                  QStringLiteral("SELECT 1 FROM sync_queue WHERE op_type = 'block_start' AND "
                                                 "contains_text(payload, ?) AND attempt_count < ? LIMIT 1"),
                                  {SyncPayload::localIdMarker(localId), kQuarantined});
        },
        "hasPendingBlockStart");
}
