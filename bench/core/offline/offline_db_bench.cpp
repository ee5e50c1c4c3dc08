// Speed of the bank download's question inserts and of the block-setup filter query, on a real SQLCipher file.
#include "core/offline/offline_db.h"
#include "core/offline/offline_key_manager.h"
#include "core/platform/secure_store_backend.h"
#include "core/storage/secure_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Has to stand before sqlite3.h is included, because the header tests it while being read; without
// it the sqlite3_key call in rawInsert would not compile.
#define SQLITE_HAS_CODEC 1 // declares sqlite3_key
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include "support/memory_secure_store.h"

namespace {
// Bridges a coroutine to blocking code: it stores the result before quitting the loop, so await
// finds the value in place once exec returns. Both pointers refer to locals of await, which must
// therefore stay alive until this has finished.
template<typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T> *out, QEventLoop *loop)
{
    out->emplace(co_await std::move(task));
    loop->quit();
}

// Runs the event loop (the caller's thread, as the UI thread would) until the operation is done.
template<typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    auto driver = drive<T>(std::move(task), &out, &loop);
    // A task that finishes without suspending has already filled out and called quit on a loop
    // that was not running, which has no effect. Entering exec then would wait forever, so the
    // loop runs only while the result is missing.
    if (!out)
        loop.exec();
    // Moved out, not copied, because T may be move-only, like the open result that holds a
    // unique_ptr.
    return std::move(*out);
}

// Repeats one sentence until the length is reached, then cuts it to exactly that many characters.
// With 3000 and a one-digit seed, each copy has 45 characters, so 67 copies give 3015 and the last
// 15 are dropped. The text is plain ASCII, so characters and UTF-8 bytes agree.
QString text(int bytes, int seed)
{
    QString s;
    s.reserve(bytes);
    while (s.size() < bytes)
        s += QStringLiteral("<p>Question text %1 with some HTML markup.</p>").arg(seed);
    s.truncate(bytes);
    return s;
}

// Member order matters: members are destroyed in reverse, so db goes first, while the store, its
// backend and the directory holding the file still exist. A failed open leaves db null, which the
// benchmarks test before use.
struct Database {
    QTemporaryDir dir;
    MemorySecureStore backend;
    SecureStore store{backend};
    std::unique_ptr<OfflineDb> db;

    Database()
    {
        auto opened = await(OfflineDb::openIn(&store, dir.path()));
        if (opened.ok())
            db = std::move(opened).value();
    }
};

// Derives the filter columns from the id, so that rows spread evenly and repeatably over subjects
// and systems. Id 37 gives corrAns "2", subId 17, sysId 1, subIds "17,7" and corrTaken 37.
OfflineQuestionRow row(qint64 id, const QString &stem, const QString &explanation, const QString &answers)
{
    OfflineQuestionRow q;
    q.stepKey = QStringLiteral("step1");
    q.stepInt = 1;
    q.questionId = id;
    q.title = QStringLiteral("Question %1").arg(id);
    q.questionHtml = stem;
    q.explanationHtml = explanation;
    q.answersJson = answers;
    q.corrAns = QString::number(id % 5);
    q.subId = id % 20;
    q.sysId = id % 12;
    q.subIds = QStringLiteral("%1,%2").arg(id % 20).arg(id % 30);
    q.pplTaken = 100;
    q.corrTaken = id % 100;
    return q;
}

// Waits for each insert before starting the next, so no two overlap. The three long texts are
// built once and shared by the rows; only the id and what follows from it change.
void insertMany(OfflineDb &db, int count, qint64 firstId)
{
    const QString stem = text(3000, 1);
    const QString explanation = text(3000, 2);
    const QString answers = text(3000, 3);
    for (int i = 0; i < count; ++i)
        await(db.insertQuestion(row(firstId + i, stem, explanation, answers)));
}

// Builds the whole batch in memory, with ids running from firstId to firstId + count - 1, so that
// both insert paths can be given identical rows.
std::vector<OfflineQuestionRow> rows(int count, qint64 firstId)
{
    const QString stem = text(3000, 1);
    const QString explanation = text(3000, 2);
    const QString answers = text(3000, 3);
    std::vector<OfflineQuestionRow> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back(row(firstId + i, stem, explanation, answers));
    return out;
}

void check(int rc, sqlite3 *db)
{
    // A finished INSERT reports SQLITE_DONE and not SQLITE_OK, so the step codes count as success
    // too. Anything else ends the process through qFatal.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        qFatal("sqlite: %s", sqlite3_errmsg(db));
}

void bindText(sqlite3_stmt *stmt, int index, const std::optional<QString> &value)
{
    if (!value) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    const QByteArray utf8 = value->toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is gone when this function returns,
    // before the statement is stepped.
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bindInteger(sqlite3_stmt *stmt, int index, const std::optional<qint64> &value)
{
    if (value)
        sqlite3_bind_int64(stmt, index, *value);
    else
        sqlite3_bind_null(stmt, index);
}

void bindBlob(sqlite3_stmt *stmt, int index, const QByteArray &bytes)
{
    // Copied for the same reason: the caller passes a temporary. The explicit length keeps zero
    // bytes inside the encrypted data.
    sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

std::optional<QString> idList(const std::optional<QString> &ids)
{
    if (!ids)
        return std::nullopt;
    // Commas on both ends let a search for one id match it whole: "17,7" becomes ",17,7,", where
    // ",7," finds the 7 but not the one inside 17.
    return u',' + *ids + u',';
}

// The anchor: the same rows, each text encrypted the same way, written straight through the SQLCipher C API into a
// file the database made (same key, same journal settings): one transaction, one prepared statement.
void rawInsert(const QString &path, const QString &key, const std::vector<OfflineQuestionRow> &batch)
{
    sqlite3 *db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so the file and its tables must already exist.
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    const QByteArray passphrase = key.toUtf8();
    // The key has to be set before the first statement touches the file, or SQLCipher cannot read
    // its pages. The same key text also encrypts the fields below.
    check(sqlite3_key(db, passphrase.constData(), int(passphrase.size())), db);
    // A negative cache_size counts KiB, so -16384 is 16 MiB.
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -16384",
                       nullptr, nullptr, nullptr),
          db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *stmt = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT OR REPLACE INTO offline_questions (step_key, step_int, question_id, title, "
                             "question_html, explanation_html, answers_json, refs_json, corr_ans, is_sata, sub_id, "
                             "sys_id, sub_ids, sys_ids, sub_name, sys_name, ppl_taken, corr_taken, media_name, "
                             "other_medias, question_type, parent_q_id, downloaded_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &stmt, nullptr),
          db);
    const std::optional<QString> now = QStringLiteral("2026-01-01T00:00:00.000");
    for (const OfflineQuestionRow &q : batch) {
        // Parameters count from 1 and follow the column list above. Bindings survive
        // sqlite3_reset, so all 23 are set for each row, NULLs included; a skipped one would carry
        // over the previous row's value.
        bindText(stmt, 1, q.stepKey);
        sqlite3_bind_int64(stmt, 2, q.stepInt);
        sqlite3_bind_int64(stmt, 3, q.questionId);
        bindText(stmt, 4, q.title);
        bindBlob(stmt, 5, OfflineKeyManager::encryptField(q.questionHtml, key).value());
        bindBlob(stmt, 6, OfflineKeyManager::encryptField(q.explanationHtml, key).value());
        bindBlob(stmt, 7, OfflineKeyManager::encryptField(q.answersJson, key).value());
        bindText(stmt, 8, q.refsJson);
        bindText(stmt, 9, q.corrAns);
        sqlite3_bind_int64(stmt, 10, q.isSata ? 1 : 0);
        bindInteger(stmt, 11, q.subId);
        bindInteger(stmt, 12, q.sysId);
        bindText(stmt, 13, idList(q.subIds));
        bindText(stmt, 14, idList(q.sysIds));
        bindText(stmt, 15, q.subName);
        bindText(stmt, 16, q.sysName);
        bindInteger(stmt, 17, q.pplTaken);
        bindInteger(stmt, 18, q.corrTaken);
        bindText(stmt, 19, q.mediaName);
        bindText(stmt, 20, q.otherMedias);
        bindText(stmt, 21, q.questionType);
        bindInteger(stmt, 22, q.parentQId);
        bindText(stmt, 23, now);
        check(sqlite3_step(stmt), db);
        // The statement must be reset before it can take new bindings for the next row.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close_v2(db);
}

// 5,000 questions, each with three ~3 KB encrypted texts, as the bank download stores them (insertQuestions), beside
// the raw SQLCipher inserts of the same rows measured in the same run, each into a fresh file. Reported: the
// database's time, the raw time (anchor_ms) and their ratio (target: at most 1.2).
void BM_Insert5000Questions(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    // Built once before the loop, so generating the rows counts towards neither time.
    const std::vector<OfflineQuestionRow> batch = rows(5000, 1);
    double dbMs = 0;
    double rawMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Database> database(std::in_place);
        std::optional<Database> raw(std::in_place);
        if (!database->db || !raw->db) {
            state.SkipWithError("open failed");
            return;
        }
        const QString rawPath = raw->db->databasePath();
        const QString rawKey = raw->db->keyText();
        // Path and key are read first because they come from the object released here.
        raw->db.reset(); // the file stays, closed, for the raw connection
        state.ResumeTiming();

        const Clock::time_point start = Clock::now();
        const DbResult<void> stored = await(database->db->insertQuestions(batch));
        const Clock::time_point storedAt = Clock::now();
        if (!stored.ok()) {
            state.SkipWithError("insertQuestions failed");
            return;
        }
        // Its time covers opening, keying, field encryption, commit and close, as well as the
        // inserts.
        rawInsert(rawPath, rawKey, batch);
        const Clock::time_point rawDone = Clock::now();
        dbMs += std::chrono::duration<double, std::milli>(storedAt - start).count();
        rawMs += std::chrono::duration<double, std::milli>(rawDone - storedAt).count();
    }
    const double n = double(state.iterations());
    state.counters["db_ms"] = dbMs / n;
    state.counters["anchor_ms"] = rawMs / n;
    // For example, 1200 ms against 1000 ms gives 1.2; a raw time of zero reports 0 instead of
    // dividing by it.
    state.counters["ratio"] = rawMs > 0 ? dbMs / rawMs : 0;
}
BENCHMARK(BM_Insert5000Questions)->Unit(benchmark::kMillisecond)->Iterations(3);

// 5,000 questions inserted one call at a time (each its own job and transaction), for comparison.
void BM_Insert5000QuestionsOneByOne(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh file for each iteration, so ids 1 to 5000 never meet rows from an earlier one.
        Database database;
        if (!database.db) {
            state.SkipWithError("open failed");
            return;
        }
        state.ResumeTiming();
        insertMany(*database.db, 5000, 1);
    }
}
BENCHMARK(BM_Insert5000QuestionsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);

// Subjects, systems and status over 10,000 questions (target: 50 ms).
void BM_FilterQuery10000(benchmark::State &state)
{
    Database database;
    if (!database.db) {
        state.SkipWithError("open failed");
        return;
    }
    insertMany(*database.db, 10000, 1);
    // Answers the first 3,000 of the 10,000 questions, odd ids correct and even ids wrong, which
    // leaves 7,000 unanswered. One transaction around the loop avoids a commit for each row.
    auto answers = [](SqlConnection &c) {
        c.exec(QStringLiteral("BEGIN"));
        for (qint64 id = 1; id <= 3000; ++id)
            c.execute(QStringLiteral("INSERT INTO local_responses (block_local_id, question_id, step_key, is_correct) "
                                     "VALUES ('b', ?, 'step1', ?)"),
                      {id, id % 2});
        c.exec(QStringLiteral("COMMIT"));
    };
    await(database.db->job<void>(answers));
    const std::vector<qint64> subjects{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<qint64> systems{1, 2, 3, 4};
    size_t found = 0;
    for (auto _ : state) {
        auto ids = await(database.db->getQuestionIdsByStepInt(1, std::nullopt, std::nullopt, QStringLiteral("unused"),
                                                              subjects, systems));
        // Keeps the count from the last iteration; a failed query shows as 0 in the counter.
        found = ids.ok() ? ids.value().size() : 0;
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_FilterQuery10000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since await relies on a Qt event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
