// The block builder over a large pool, and the setup screen's offline resolution and count over a bank of 10,000
// questions with 5,000 stored answers, every filter set.
#include "features/qbank/domain/block_builder.h"
#include "features/qbank/presentation/block_setup/block_setup_screen_state.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "core/offline/db/sql/sql_transaction.h"
#include "core/offline/offline_db.h"
#include "core/offline/offline_key_manager.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "support/fake_quiz_repository.h"
#include "support/memory_secure_store.h"

#include <cstdio>
#include <optional>

namespace {
using Json = nlohmann::ordered_json;
// The rows written by fill and the bankKey in the filters both use this key, so they have to stay
// equal for the resolution to find any rows.
const QString kBank = QStringLiteral("step1");
constexpr int kQuestions = 10000;
// Answer i goes to question 2 * i + 1, so 5,000 answers cover the odd ids 1 to 9999. A larger
// count would store answers for ids above kQuestions.
constexpr int kAnswers = 5000;

// Stores the result before it ends the loop, so drive finds it once exec returns. Both pointers
// refer to locals of drive, which therefore has to wait until this coroutine has finished.
template<typename T> QCoro::Task<> driveInto(QCoro::Task<T> task, std::optional<T> *out, QEventLoop *loop)
{
    *out = co_await std::move(task);
    loop->quit();
}

// Runs a coroutine to its end from plain code. A QCoro task starts at once, so one that never
// suspends has already filled out when driveInto returns. Its quit then came before exec and had
// no effect, and calling exec anyway would wait for good; hence the test of out.
template<typename T> T drive(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    auto driver = driveInto(std::move(task), &out, &loop);
    if (!out)
        loop.exec();
    // The dereferenced optional is not moved by a plain return, so the explicit move avoids a copy
    // and lets move-only results through.
    return std::move(*out);
}

// Keeps "no filter" apart from "an empty list": a missing list stays missing, while an empty one
// becomes an empty vector.
std::optional<std::vector<qint64>> vectorOf(const std::optional<QList<qint64>> &ids)
{
    if (!ids)
        return std::nullopt;
    return std::vector<qint64>(ids->begin(), ids->end());
}

// The question service's offline reads, straight from the local database.
class LocalQuizRepository : public FakeQuizRepository {
public:
    // Keeps only a reference, so the database must outlive the repository.
    explicit LocalQuizRepository(OfflineDb &db)
        : m_db(db)
    {
    }
    QCoro::Task<ApiResult<QList<qint64>>> getQuestionIds(std::optional<QList<qint64>> ids, qint64 step,
                                                         std::optional<QString> difficulty,
                                                         std::optional<QString> status,
                                                         std::optional<QList<qint64>> subjectIds,
                                                         std::optional<QList<qint64>> systemIds) override
    {
        // The database takes its arguments in another order than this method: step and difficulty
        // come before the ids. Several of them share a type, so the compiler would not notice a
        // swap.
        const auto found = co_await m_db.getQuestionIdsByStepInt(
            step, std::move(difficulty), vectorOf(ids), std::move(status), vectorOf(subjectIds), vectorOf(systemIds));
        if (!found.ok())
            co_return ApiResult<QList<qint64>>::failure(ApiError{0, found.errorMessage(), QStringLiteral("db"), {}});
        co_return ApiResult<QList<qint64>>::success(QList<qint64>(found.value().begin(), found.value().end()));
    }
    QCoro::Task<ApiResult<QList<qint64>>> getFavIds(QString stepKey) override
    {
        const auto found = co_await m_db.getFavoriteIds(std::move(stepKey));
        if (!found.ok())
            co_return ApiResult<QList<qint64>>::failure(ApiError{0, found.errorMessage(), QStringLiteral("db"), {}});
        co_return ApiResult<QList<qint64>>::success(QList<qint64>(found.value().begin(), found.value().end()));
    }

private:
    OfflineDb &m_db;
};

// Members are destroyed in reverse order: the database goes first, then the store it was opened
// with, then the backend, and the temporary folder is removed last.
struct Setup {
    QTemporaryDir dir;
    MemorySecureStore backend;
    std::unique_ptr<SecureStore> store;
    std::unique_ptr<OfflineDb> db;
};
// Registered benchmarks receive only their State, so they reach the database through this pointer,
// which main sets before the run.
Setup *g_setup = nullptr;

// Questions in 10 subjects and 8 systems (multi-id tags on every third), with a spread of difficulties; every
// second question answered, a third of those wrongly; 1,200 favourites.
bool fill(OfflineDb &db)
{
    const QString key = db.keyText();
    auto work = [key](SqlConnection &connection) {
        // One transaction holds all 16,200 inserts; otherwise SQLite would commit each row on its
        // own, which is far slower.
        SqlTransaction tx(connection);
        // Encrypted once and reused for the three text columns of every row, which spares 30,000
        // encryptions.
        const QByteArray stem = OfflineKeyManager::encryptField(QStringLiteral("<p>Stem</p>"), key).value();
        for (int id = 1; id <= kQuestions; ++id) {
            const qint64 sub = id % 10 + 1;
            const qint64 sys = id % 8 + 1;
            // The commas on both sides keep ids apart: ",1," does not occur inside ",10,".
            // Question 9 has subject 10 and, being a third one, also gets 10 % 10 + 1 = 1, so its
            // list is ",10,1,".
            QString subIds = u"," + QString::number(sub) + u",";
            if (id % 3 == 0)
                subIds += QString::number(sub % 10 + 1) + u",";
            // The share of correct answers is id * 37 % 100 out of 100 takers: 37, 74, 11 for ids
            // 1 to 3, and every value from 0 to 99 once in each hundred ids. Every fifth question
            // names the one before it as parent, so 10 points to 9; the others store 0.
            connection.execute(
                QStringLiteral("INSERT INTO offline_questions (step_key, step_int, question_id, title, question_html, "
                               "explanation_html, answers_json, sub_id, sys_id, sub_ids, sys_ids, ppl_taken, "
                               "corr_taken, parent_q_id, downloaded_at) VALUES (?, 1, ?, 'Q', ?, ?, ?, ?, ?, ?, ?, "
                               "100, ?, ?, '2026-01-01T00:00:00.000')"),
                {kBank, qint64(id), stem, stem, stem, sub, sys, subIds, QString(u"," + QString::number(sys) + u","),
                 qint64(id * 37 % 100), id % 5 == 0 ? qint64(id - 1) : qint64(0)});
        }
        // Forty answers share a block id, which gives b0 to b124. Answers 0, 3, 6 and so on are
        // wrong, thus questions 1, 7 and 13.
        for (int i = 0; i < kAnswers; ++i) {
            const qint64 id = qint64(i) * 2 + 1;
            connection.execute(QStringLiteral("INSERT INTO local_responses (block_local_id, question_id, step_key, "
                                              "selected_answer, is_correct, sync_status) VALUES (?, ?, ?, 'A', ?, "
                                              "'synced')"),
                               {QString(u"b" + QString::number(i / 40)), id, kBank, qint64(i % 3 == 0 ? 0 : 1)});
        }
        // Favourites are questions 3, 10, 17 up to 1199 * 7 + 3 = 8396, all within the bank and
        // both odd and even, so answered and unanswered ones are mixed.
        for (int i = 0; i < 1200; ++i)
            connection.execute(QStringLiteral("INSERT INTO local_favorites (step_key, question_id, is_favorited, "
                                              "sync_status) VALUES (?, ?, 1, 'synced')"),
                               {kBank, qint64(i) * 7 + 3});
        tx.commit();
    };
    return drive(db.job<void>(std::move(work), "benchFill")).ok();
}

// The pool and the candidates are built once before the loop, so their cost stays out of the
// measurement.
void BM_BuildBlock(benchmark::State &state)
{
    std::vector<Json> pool;
    QSet<qint64> candidates;
    for (qint64 id = 1; id <= 10000; ++id) {
        pool.push_back(Json{{"id", id}, {"parentQId", id % 5 == 0 ? id - 1 : 0}});
        candidates.insert(id);
    }
    // Each iteration gets its own seed, so different blocks are drawn, yet the sequence starts at
    // 1 each time and runs stay comparable.
    quint64 seed = 1;
    for (auto _ : state) {
        BlockBuilder::Random random(seed++);
        const QList<qint64> block = buildBlock(pool, candidates, 40, random);
        if (block.isEmpty()) {
            state.SkipWithError("no block");
            break;
        }
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_BuildBlock)->Unit(benchmark::kMillisecond);

void BM_OfflineResolveAndCount(benchmark::State &state, bool favourites)
{
    LocalQuizRepository repository(*g_setup->db);
    // The step and the key match the values fill writes. Subjects 1 to 5 of 10 and systems 1 to 4
    // of 8 each select about half of the bank.
    BlockFilters filters;
    filters.step = 1;
    filters.bankKey = kBank;
    filters.subjectIds = QList<qint64>{1, 2, 3, 4, 5};
    filters.systemIds = QList<qint64>{1, 2, 3, 4};
    filters.difficulties = {QStringLiteral("Easy"), QStringLiteral("Medium"), QStringLiteral("Hard")};
    filters.statuses = favourites ? QStringList{QStringLiteral("Favourites")}
                                  : QStringList{QStringLiteral("Unused"), QStringLiteral("Incorrect")};
    qint64 count = 0;
    for (auto _ : state) {
        // A missing set means failure and ends the run. An empty set is a valid result, visible
        // only as a count of 0.
        const std::optional<QSet<qint64>> ids = drive(resolveFilteredIds(&repository, filters));
        if (!ids) {
            state.SkipWithError("the resolution failed");
            break;
        }
        count = ids->size();
    }
    state.counters["count"] = double(count);
}
// The work is awaited in an event loop, so wall time is what counts; the CPU time of this thread
// would leave out the waiting.
BENCHMARK_CAPTURE(BM_OfflineResolveAndCount, difficulties_unused_incorrect, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OfflineResolveAndCount, difficulties_favourites, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Setup setup;
    g_setup = &setup;
    // Has to come before AppPaths::documents() is read below, so that the database is created in
    // the temporary folder.
    AppPaths::setRootForTesting(setup.dir.path());
    setup.store = std::make_unique<SecureStore>(setup.backend);
    auto opened = drive(OfflineDb::openIn(setup.store.get(), AppPaths::documents()));
    if (!opened.ok()) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(opened.errorMessage()));
        return 1;
    }
    setup.db = std::move(opened).value();
    if (!fill(*setup.db)) {
        std::fprintf(stderr, "cannot fill the database\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup.db.reset();
    return 0;
}
