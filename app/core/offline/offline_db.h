#pragma once

#include "core/offline/db/bank_ownership.h"
#include "core/offline/db/bank_progress.h"
#include "core/offline/db/db_executor.h"
#include "core/offline/db/db_result.h"
#include "core/offline/db/offline_question_row.h"
#include "core/offline/db/sql/sql_connection.h"
#include "core/offline/db/sql/sql_error.h"
#include "core/offline/db/sql/sql_transaction.h"
#include "core/offline/db/sql/sql_value.h"
#include "core/util/log.h"

#include <QFuture>
#include <QMap>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <QCoroFuture>
#include <QCoroTask>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SecureStore;
class SyncQueueWatch;

// The local database: one SQLCipher file ("halvetic_offline.db" in the documents folder) with one connection that
// lives on one database thread for the whole run. Every method is one job on that thread, run in call order and
// awaited from the caller's thread, so one method never sees another half done and the UI thread never waits for
// SQL. Failures come back as DbError values.
class OfflineDb {
public:
    ~OfflineDb();
    OfflineDb(const OfflineDb &) = delete;
    OfflineDb &operator=(const OfflineDb &) = delete;

    // The database that open() made; null until then (callers treat null as a local failure).
    static OfflineDb *instance();
    // Opens the database in the documents folder with the key from the secure store and keeps it as the instance
    // for the rest of the process. Does nothing when an instance exists; overlapping calls share one opening.
    static QCoro::Task<DbResult<OfflineDb *>> open();
    // Opens (creating when missing) halvetic_offline.db in the given folder with the key from the given store,
    // without touching the instance. Tests construct their databases this way.
    static QCoro::Task<DbResult<std::unique_ptr<OfflineDb>>> openIn(SecureStore *store, QString documentsDir);
    // Tests only: forgets (and closes) the instance.
    static void resetInstanceForTesting();

    const QString &databasePath() const { return m_path; }
    const QString &documentsDir() const { return m_documentsDir; }
    // The database passphrase, also the field-encryption key text.
    const QString &keyText() const { return m_key; }

    // Runs work on the database thread and gives its value back on the caller's thread. A SqlError or other
    // exception thrown by work becomes a DbError and is logged as "[Offline] <name> failed: <message>".
    // Name the lambda before awaiting: auto work = [...](SqlConnection &db) {...}; co_await job<T>(std::move(work));
    // GCC 12 destroys a temporary lambda inside a co_await expression twice, which frees captured copies (a captured
    // const QString, for one) while they are still shared.
    template<typename T>
    QCoro::Task<DbResult<T>> job(std::function<T(SqlConnection &)> work, const char *name = "query");
    // The same inside one transaction: committed when work returns, rolled back when it throws, so writes that
    // belong together (a row and the operation it queues) are kept together or not at all.
    template<typename T>
    QCoro::Task<DbResult<T>> inTransaction(std::function<T(SqlConnection &)> work, const char *name = "query");

    // Runs work on the database thread without waiting for it: after every job called before it, before every job
    // called after it. A failure is logged as a job's is.
    void post(std::function<void(SqlConnection &)> work, const char *name = "query");

    // An internal SQL text with positional arguments (every outside value is bound); the rows as name -> value.
    QCoro::Task<DbResult<std::vector<DbRow>>> rawQuery(QString sql, SqlArgs args = {});

    // ---- questions
    QCoro::Task<DbResult<void>> insertQuestion(OfflineQuestionRow row);
    // The rows in one job and one transaction: all of them are stored, or none when one fails.
    QCoro::Task<DbResult<void>> insertQuestions(std::vector<OfflineQuestionRow> batch);
    // The question map (keys in the order the question model reads them) or nothing when there is no such row.
    QCoro::Task<DbResult<std::optional<DbRow>>> getQuestion(QString stepKey, qint64 questionId);
    QCoro::Task<DbResult<std::optional<DbRow>>> getQuestionByStepInt(qint64 stepInt, qint64 questionId);
    // Ids of the bank's questions that pass every given filter; no ordering. difficulty: "easy", "medium", "hard";
    // status: "unused", "correct", "incorrect"; other values filter nothing.
    QCoro::Task<DbResult<std::vector<qint64>>> getQuestionIdsByStepInt(qint64 stepInt,
                                                                       std::optional<QString> difficulty,
                                                                       std::optional<std::vector<qint64>> questionIds,
                                                                       std::optional<QString> status,
                                                                       std::optional<std::vector<qint64>> subjectIds,
                                                                       std::optional<std::vector<qint64>> systemIds);
    // {"id", "parentQId"} of the bank's questions in the given subjects and systems; no ordering.
    QCoro::Task<DbResult<std::vector<DbRow>>> getQuestionPoolByStepInt(qint64 stepInt,
                                                                       std::optional<std::vector<qint64>> subjectIds,
                                                                       std::optional<std::vector<qint64>> systemIds);
    QCoro::Task<DbResult<bool>> hasQuestionsForStepInt(qint64 stepInt);
    // The same on the instance, and false when no database is open.
    static QCoro::Task<DbResult<bool>> hasQuestionsForStepIntIfOpen(qint64 stepInt);
    QCoro::Task<DbResult<bool>> hasOfflineQuestions(QString stepKey);
    // {question_id, title, question_html (still encrypted)} of every question of the bank.
    QCoro::Task<DbResult<std::vector<DbRow>>> getEncryptedStems(QString stepKey);

    // ---- banks
    // Replaces the bank's row whole with the given columns (names of offline_banks columns only).
    QCoro::Task<DbResult<void>> upsertBankState(DbRow row);
    QCoro::Task<DbResult<void>> updateBankProgress(QString stepKey, BankProgress progress);
    QCoro::Task<DbResult<std::optional<DbRow>>> getBankState(QString stepKey);
    QCoro::Task<DbResult<std::vector<DbRow>>> getAllBankStates();
    QCoro::Task<DbResult<bool>> isBankDownloaded(QString stepKey);
    // Stored questions x 1,500 plus the bytes under offline_media/<stepInt>.
    QCoro::Task<DbResult<qint64>> bankTotalSizeBytes(QString stepKey, qint64 stepInt);
    QCoro::Task<DbResult<qint64>> mediaDirSizeBytes(qint64 stepInt);
    // Deletes the bank's questions, bank row, notes, favourites and highlights in one transaction, then its media
    // folder. Blocks, answers, reflections, saved media and queued operations stay.
    QCoro::Task<DbResult<void>> clearBankData(QString stepKey);
    QCoro::Task<DbResult<std::optional<QString>>> bankOwner(QString stepKey);
    QCoro::Task<DbResult<BankOwnership>> checkBankOwner(QString stepKey, std::optional<QString> signedInEmail);
    QCoro::Task<DbResult<void>> setBankOwner(QString stepKey, QString email);

    // ---- blocks, answers, user data
    // Blocks. Updates change nothing when no row has the id; none creates a row.
    QCoro::Task<DbResult<void>> upsertBlock(DbRow row);
    QCoro::Task<DbResult<std::optional<DbRow>>> getLocalBlockRow(QString localId);
    // The first block whose local or server id is the id.
    QCoro::Task<DbResult<std::optional<DbRow>>> getBlockById(QString id);
    QCoro::Task<DbResult<std::optional<QString>>> getServerId(QString localId);
    // The bank's blocks, newest first. A block with stored answers has correct_count replaced by its counted correct
    // answers and an extra key answered_count; a block without answers is returned as stored.
    QCoro::Task<DbResult<std::vector<DbRow>>> getBlocksForStep(QString stepKey);
    QCoro::Task<DbResult<std::vector<DbRow>>> getAllBlocks();
    // The one block created last, of every bank and account, as stored: created_at compared as instants (a text
    // without a zone is local time, the service's rows keep their "Z" or offset); none when there is no block.
    QCoro::Task<DbResult<std::optional<DbRow>>> getNewestBlock();
    // 0 when there is no row or no value.
    QCoro::Task<DbResult<qint64>> getBlockElapsed(QString localId);
    QCoro::Task<DbResult<void>> updateBlockElapsed(QString localId, qint64 seconds);
    // Note the order: completion time, correct count, then the block.
    QCoro::Task<DbResult<void>> updateBlockCompletion(QString completedAt, qint64 correctCount, QString localId);
    QCoro::Task<DbResult<void>> setBlockServerId(QString localId, QString serverId);
    // Re-keys the block, its answers (the local answer wins) and its queued operations in one transaction. Nothing
    // happens when the ids are equal or serverId is empty.
    QCoro::Task<DbResult<void>> migrateLocalBlockId(QString localId, QString serverId);
    // Deletes the block's answers, the block and its queued operations, in one transaction.
    QCoro::Task<DbResult<void>> deleteLocalMirror(QString blockId);
    QCoro::Task<DbResult<void>> deleteBlockWithOps(QString blockId);
    // Deletes the bank's blocks with their queued operations, the operations naming the bank as "step" or
    // "step_key", and the bank's answers, favourites, notes, highlights and reflections, in one transaction. Gives
    // the local ids of the removed blocks.
    QCoro::Task<DbResult<QStringList>> clearQbankProgress(QString stepKey);

    // Answers
    QCoro::Task<DbResult<void>> upsertResponse(DbRow row);
    QCoro::Task<DbResult<std::vector<DbRow>>> getResponsesForBlock(QString blockLocalId);
    QCoro::Task<DbResult<bool>> hasPendingResponse(QString blockLocalId, qint64 questionId);
    // Marks the answer "synced" unless a second pending block_answer for the block and question is queued (the
    // delivered one is still in the queue when this runs). True when it was marked.
    QCoro::Task<DbResult<bool>> markResponseSynced(QString blockId, qint64 questionId);

    // Favourites, notes, reflections
    // createdAt defaults to now, syncStatus to "pending".
    QCoro::Task<DbResult<void>> upsertFavorite(QString stepKey, qint64 questionId, bool favorited,
                                               std::optional<QString> createdAt = std::nullopt,
                                               std::optional<QString> syncStatus = std::nullopt);
    QCoro::Task<DbResult<bool>> isFavorited(QString stepKey, qint64 questionId);
    QCoro::Task<DbResult<std::vector<qint64>>> getFavoriteIds(QString stepKey);
    // {step_key, id, preview, created_at} of the bank's favourites among the downloaded questions, newest first.
    QCoro::Task<DbResult<std::vector<DbRow>>> getFavoritesWithPreview(QString stepKey);
    // Plain single-line text of a stem for lists: images as "[image]", at most 160 UTF-16 units. Shown as plain
    // text.
    static QString stemPreview(const QString &html);
    QCoro::Task<DbResult<void>> upsertNote(QString stepKey, qint64 questionId, QString note,
                                           std::optional<QString> syncStatus = std::nullopt);
    // Nothing when there is no row or no text.
    QCoro::Task<DbResult<std::optional<QString>>> getNote(QString stepKey, qint64 questionId);
    QCoro::Task<DbResult<void>> upsertReflection(QString stepKey, qint64 questionId, QString reasonCode,
                                                 QString syncStatus);
    QCoro::Task<DbResult<bool>> hasPendingReflection(QString stepKey, qint64 questionId);
    // Always the four keys knowledge_gap, memory_lapse, misread, self_doubt, in that order. A non-empty list
    // limits the count to those questions.
    QCoro::Task<DbResult<DbRow>> getReflectionCounts(QString stepKey,
                                                     std::optional<std::vector<qint64>> questionIds = std::nullopt);
    // Question id -> reason code for the listed questions; an empty list gives {} without a query.
    QCoro::Task<DbResult<QMap<qint64, QString>>> getReflectionsForQuestions(QString stepKey,
                                                                            std::vector<qint64> questionIds);
    // After a note_save, fav_toggle or reflection was delivered: its row becomes "synced" when it still holds the
    // delivered value and no other pending operation for the row waits (the delivered one is still queued when
    // this runs), so a change made meanwhile stays "pending". True when the row was marked.
    QCoro::Task<DbResult<bool>> markNoteSynced(QString stepKey, qint64 questionId, QString note);
    QCoro::Task<DbResult<bool>> markFavoriteSynced(QString stepKey, qint64 questionId, bool favorited);
    QCoro::Task<DbResult<bool>> markReflectionSynced(QString stepKey, qint64 questionId, QString reasonCode);

    // Highlights
    QCoro::Task<DbResult<void>> upsertHighlight(DbRow row);
    // Live highlights only.
    QCoro::Task<DbResult<std::vector<DbRow>>> getHighlightsForQuestion(QString stepKey, qint64 questionId);
    // Deleted ones included.
    QCoro::Task<DbResult<std::optional<DbRow>>> getHighlightRowByLocalId(QString localId);
    QCoro::Task<DbResult<void>> setHighlightServerId(QString localId, QString serverId);
    QCoro::Task<DbResult<void>> markHighlightDeleted(QString localId);
    // ---- end blocks

    // ---- sync queue
    // attempt_count at this value marks a quarantined operation: kept, never returned or counted again.
    static constexpr qint64 kQuarantined = 1000000;
    // Adds an operation. The stored payload is a compact copy in the caller's key order, ending with `_owner` (the
    // signed-in e-mail, trimmed and lower-cased) and `_op_uuid` (the caller's, else a new one). Gives the row id.
    QCoro::Task<DbResult<qint64>> enqueueSyncOp(QString opType, DbRow payload, QString ownerEmail);
    // Keeps one pending block_timer operation per block, in one transaction: the oldest one takes the new payload
    // and keeps its id, place, counters and _op_uuid; the others go. With none, a new row is added.
    QCoro::Task<DbResult<void>> replaceSyncOp(QString blockLocalId, DbRow payload, QString ownerEmail);
    // At most 100 pending rows, all columns, oldest first.
    QCoro::Task<DbResult<std::vector<DbRow>>> getPendingSyncOps();
    QCoro::Task<DbResult<qint64>> getPendingSyncCount();
    QCoro::Task<DbResult<void>> incrementSyncOpAttempt(qint64 id, QString error);
    QCoro::Task<DbResult<void>> quarantineSyncOp(qint64 id, QString error);
    // Quarantines the row and every other pending operation of the block ("blocked: <error>"); gives how many
    // others there were.
    QCoro::Task<DbResult<qint64>> quarantineOpWithDependents(QString blockLocalId, qint64 id, QString error);
    QCoro::Task<DbResult<void>> deleteSyncOp(qint64 id);
    // The rows of a replay pass (an internal query, as rawQuery). From this read on, every row changed or removed is
    // noted, until the next pass is read or endSyncPasses() is called.
    QCoro::Task<DbResult<std::vector<DbRow>>> readSyncPass(QString sql, SqlArgs args);
    // Whether the row may differ from what the last readSyncPass read: it was changed or removed since, or a job
    // called earlier has not run yet (it may change it; posted jobs do not count). False once no pass is watched
    // and nothing waits.
    bool syncOpChangedSincePass(qint64 id) const;
    void endSyncPasses();
    QCoro::Task<DbResult<bool>> hasPendingBlockStart(QString localId);
    // ---- end sync queue

    // ---- lectures, recent lectures, saved media
    // Lectures. Times of recent lectures and saved media are UTC with six fraction digits and "Z".
    QCoro::Task<DbResult<void>> upsertLecture(qint64 lectureId, QString title, std::optional<QString> source,
                                              std::optional<QString> subject, std::optional<QString> chapter,
                                              qint64 sizePlain, qint64 fileBytes);
    QCoro::Task<DbResult<std::optional<DbRow>>> getLecture(qint64 lectureId);
    QCoro::Task<DbResult<void>> deleteLecture(qint64 lectureId);
    // Records an opening, then keeps the 20 most recently opened lectures.
    QCoro::Task<DbResult<void>> recordRecentLecture(qint64 lectureId, qint64 n, QString title,
                                                    std::optional<qint64> sizeBytes, std::optional<QString> sourceName,
                                                    std::optional<QString> subjectName,
                                                    std::optional<QString> chapterName);
    QCoro::Task<DbResult<std::optional<DbRow>>> getMostRecentLecture();

    // Saved media
    QCoro::Task<DbResult<void>> upsertSavedMedia(DbRow row);
    // The live item (deleted = 0) of that question and file.
    QCoro::Task<DbResult<std::optional<DbRow>>> findSavedMedia(QString stepKey, qint64 questionId, QString filename);
    // Deleted items included.
    QCoro::Task<DbResult<std::optional<DbRow>>> getSavedMediaByLocalId(QString localId);
    // Live items, last changed first.
    QCoro::Task<DbResult<std::vector<DbRow>>> getAllSavedMedia();
    QCoro::Task<DbResult<void>> setSavedMediaServerId(QString localId, qint64 serverId);
    QCoro::Task<DbResult<void>> markSavedMediaDeleted(QString localId);
    QCoro::Task<DbResult<void>> purgeSavedMedia(QString localId);
    // ---- end lectures

private:
    OfflineDb(QString documentsDir, QString path, QString key);

    // The folder of one bank's installed media: <documents>/offline_media/<stepInt>.
    QString mediaDir(qint64 stepInt) const;

    template<typename T>
    static DbResult<T> runGuarded(const std::function<T(SqlConnection &)> &work, SqlConnection &db, const char *name);

    QString m_documentsDir;
    QString m_path;
    QString m_key;
    // Used by the connection's functions: outlives the executor, which closes the connection.
    std::unique_ptr<SyncQueueWatch> m_queueWatch;
    // Jobs called and not yet run (job() only); touched by the database thread too.
    std::atomic<int> m_jobsWaiting{0};
    std::unique_ptr<DbExecutor> m_executor;
};

template<typename T>
DbResult<T> OfflineDb::runGuarded(const std::function<T(SqlConnection &)> &work, SqlConnection &db, const char *name)
{
    QString message;
    try {
        if constexpr (std::is_void_v<T>) {
            work(db);
            return DbResult<void>();
        } else {
            return DbResult<T>(work(db));
        }
    } catch (const SqlError &e) {
        message = e.message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("unknown error");
    }
    logLine("Offline", QLatin1String(name) + QStringLiteral(" failed: ") + message);
    return DbError{message};
}

inline void OfflineDb::post(std::function<void(SqlConnection &)> work, const char *name)
{
    m_executor->post([work = std::move(work), name](SqlConnection &db) { runGuarded<void>(work, db, name); });
}

template<typename T>
QCoro::Task<DbResult<T>> OfflineDb::inTransaction(std::function<T(SqlConnection &)> work, const char *name)
{
    std::function<T(SqlConnection &)> transactional = [work = std::move(work)](SqlConnection &db) {
        SqlTransaction transaction(db);
        if constexpr (std::is_void_v<T>) {
            work(db);
            transaction.commit();
        } else {
            T value = work(db);
            transaction.commit();
            return value;
        }
    };
    return job<T>(std::move(transactional), name);
}

template<typename T> QCoro::Task<DbResult<T>> OfflineDb::job(std::function<T(SqlConnection &)> work, const char *name)
{
    // The result travels in shared state; the future only says "done" (a job dropped at shutdown never sets it).
    auto result = std::make_shared<std::optional<DbResult<T>>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    std::atomic<int> *waiting = &m_jobsWaiting;
    waiting->fetch_add(1, std::memory_order_relaxed);
    m_executor->post([result, promise, work = std::move(work), name, waiting](SqlConnection &db) {
        result->emplace(runGuarded<T>(work, db, name));
        waiting->fetch_sub(1, std::memory_order_release);
        promise->finish();
    });
    co_await done;
    if (!result->has_value())
        co_return DbError{QStringLiteral("the database was closed before the operation ran")};
    co_return std::move(**result);
}
