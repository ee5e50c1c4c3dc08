#include "core/offline/sync/sync_queue_rows.h"

#include "core/offline/db/db_json.h"
#include "core/offline/db/sql/sql_connection.h"
#include "core/offline/sync/sync_payload.h"

namespace SyncQueueRows {

qint64 insert(SqlConnection &db, const QString &opType, const DbRow &storedPayload, const QString &createdAt)
{
    db.execute(QStringLiteral("INSERT INTO sync_queue (op_type, payload, created_at, attempt_count) "
                              "VALUES (?, ?, ?, 0)"),
               {opType, DbJson::compact(storedPayload), createdAt});
    return db.lastInsertRowId();
}

bool removeIfUnchanged(SqlConnection &db, qint64 id, const QString &payload)
{
    return db.execute(QStringLiteral("DELETE FROM sync_queue WHERE id = ? AND payload = ?"), {id, payload}) > 0;
}

void deleteForBlock(SqlConnection &db, const QString &blockId)
{
    db.execute(QStringLiteral("DELETE FROM sync_queue WHERE contains_text(payload, ?) OR contains_text(payload, ?)"),
               {SyncPayload::blockMarker(blockId), SyncPayload::localIdMarker(blockId)});
}

} // namespace SyncQueueRows
