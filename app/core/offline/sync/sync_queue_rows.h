#pragma once

#include <QString>

#include "core/offline/db/db_result.h"

class SqlConnection;

// The sync-queue statements that other writes share; they run inside database jobs and throw on failure.
namespace SyncQueueRows {
// Queues an operation whose payload is already in its stored form (SyncPayload::withOwnerAndUuid); gives its id.
qint64 insert(SqlConnection &db, const QString &opType, const DbRow &storedPayload, const QString &createdAt);
// Removes every queued operation that belongs to the block or creates it. Needs SyncPayload::installMatcher on the
// connection.
// Deletes the row when it still holds that payload text; true when it did.
bool removeIfUnchanged(SqlConnection &db, qint64 id, const QString &payload);
void deleteForBlock(SqlConnection &db, const QString &blockId);
} // namespace SyncQueueRows
