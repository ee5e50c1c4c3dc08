#pragma once

#include "core/offline/bank_ownership.h"
#include "core/offline/bank_progress.h"
#include "core/offline/db_executor.h"
#include "core/offline/db_result.h"
#include "core/offline/offline_question_row.h"
#include "core/offline/sql/sql_connection.h"
#include "core/offline/sql/sql_error.h"
#include "core/offline/sql/sql_value.h"
#include "core/util/log.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SecureStore;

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

    // An internal SQL text with positional arguments (every outside value is bound); the rows as name -> value.
    QCoro::Task<DbResult<std::vector<DbRow>>> rawQuery(QString sql, SqlArgs args = {});

    // ---- questions
    QCoro::Task<DbResult<void>> insertQuestion(OfflineQuestionRow row);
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
    // ---- end blocks

    // ---- sync queue
    // ---- end sync queue

    // ---- lectures, recent lectures, saved media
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

template<typename T> QCoro::Task<DbResult<T>> OfflineDb::job(std::function<T(SqlConnection &)> work, const char *name)
{
    // The result travels in shared state; the future only says "done" (a job dropped at shutdown never sets it).
    auto result = std::make_shared<std::optional<DbResult<T>>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    m_executor->post([result, promise, work = std::move(work), name](SqlConnection &db) {
        result->emplace(runGuarded<T>(work, db, name));
        promise->finish();
    });
    co_await done;
    if (!result->has_value())
        co_return DbError{QStringLiteral("the database was closed before the operation ran")};
    co_return std::move(**result);
}
