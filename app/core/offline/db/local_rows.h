#pragma once

#include <QString>

#include <optional>

#include "core/offline/db/db_result.h"

class SqlConnection;

// The writes of the user's own rows in a bank, shared by the table operations and by the writes that queue an
// operation in the same transaction. They run inside database jobs and throw on failure.
namespace LocalRows {
void upsertBlock(SqlConnection &db, const DbRow &row);
void upsertResponse(SqlConnection &db, const DbRow &row);
void upsertHighlight(SqlConnection &db, const DbRow &row);
void completeBlock(SqlConnection &db, const QString &completedAt, qint64 correctCount, const QString &localId);
// The answers, the block, then every queued operation of the block, its block_start included. Needs
// SyncPayload::installMatcher on the connection; the caller holds the transaction.
void deleteBlock(SqlConnection &db, const QString &blockId);
void markHighlightDeleted(SqlConnection &db, const QString &localId);
void upsertFavorite(SqlConnection &db, const QString &stepKey, qint64 questionId, bool favorited,
                    const QString &createdAt, const QString &syncStatus);
void upsertNote(SqlConnection &db, const QString &stepKey, qint64 questionId, const QString &note,
                const QString &updatedAt, const QString &syncStatus);
void upsertReflection(SqlConnection &db, const QString &stepKey, qint64 questionId, const QString &reasonCode,
                      const QString &updatedAt, const QString &syncStatus);
// Saved media: the whole row by its columns; the row by local id, deleted ones included; the delete mark.
void upsertSavedMedia(SqlConnection &db, const DbRow &row);
std::optional<DbRow> savedMediaByLocalId(SqlConnection &db, const QString &localId);
void markSavedMediaDeleted(SqlConnection &db, const QString &localId);
void purgeSavedMedia(SqlConnection &db, const QString &localId);

// The local effects of a delivered operation, while it is still queued (see the OfflineDb methods of the same
// names). True when the row was marked "synced".
bool markResponseSynced(SqlConnection &db, const QString &blockId, qint64 questionId);
bool markNoteSynced(SqlConnection &db, const QString &stepKey, qint64 questionId, const QString &note);
bool markFavoriteSynced(SqlConnection &db, const QString &stepKey, qint64 questionId, bool favorited);
bool markReflectionSynced(SqlConnection &db, const QString &stepKey, qint64 questionId, const QString &reasonCode);
} // namespace LocalRows
