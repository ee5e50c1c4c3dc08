// The block history of a bank opened offline: from the screen's start until its two lists are filled, over the real
// question service, a real SQLCipher file holding 2,000 blocks with 80,000 answers and the block filter file with an
// entry for every block (filters, some timers and names). Target: at most 200 ms.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include "core/offline/db/sql/sql_connection.h"
#include "core/offline/db/sql/sql_statement.h"
#include "core/offline/db/sql/sql_transaction.h"
#include "core/offline/offline_db.h"
#include "core/services/connectivity.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "features/qbank/data/block_filter_store.h"
#include "features/qbank/data/repositories/quiz_repository_impl.h"
#include "features/qbank/presentation/block_history_screen_state.h"
#include "features/qbank/services/quiz_service.h"
#include "support/memory_secure_store.h"

#include <QEventLoop>
#include <QFile>

#include <memory>

namespace {
constexpr int kBlocks = 2000;
constexpr int kQuestionsPerBlock = 40;
const QString kStep = QStringLiteral("step1");

class OfflineBackend : public ConnectivityBackend {
public:
    QList<ConnectionType> currentTypes() const override { return {ConnectionType::None}; }
};

// Pads the number to twelve decimal digits, so block 7 ends in 000000000007. The database rows and
// the filter entries both take their ids from here, which is what ties an entry to its block.
QString blockId(int i)
{
    return QStringLiteral("5f0c7a2e-3b1d-4c8e-9a6f-%1").arg(i, 12, 10, QChar(u'0'));
}

// 2,000 blocks of 40 questions, every question answered (80,000 answers); every third block completed.
void fill(SqlConnection &db)
{
    SqlTransaction transaction(db);
    // Both statements are prepared once and then bound again for each row, so the SQL is not
    // parsed 82,000 times.
    SqlStatement block(db.handle(),
                       QStringLiteral("INSERT INTO local_blocks (local_id, server_id, step_key, user_id, "
                                      "total_questions, correct_count, label, question_ids, has_question_ids, "
                                      "created_at, completed_at, sync_status, is_exam_mode, sec_per_question, "
                                      "elapsed_seconds) VALUES (?1, ?2, ?3, 'student@example.com', ?4, ?5, ?6, ?7, 1, "
                                      "?8, ?9, 'synced', ?10, ?11, ?12)"));
    SqlStatement answer(db.handle(),
                        QStringLiteral("INSERT INTO local_responses (block_local_id, question_id, step_key, "
                                       "selected_answer, selected_answer_id, is_correct, sync_status) VALUES (?1, ?2, "
                                       "?3, 'B', ?4, ?5, 'synced')"));
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
    for (int i = 0; i < kBlocks; ++i) {
        QStringList ids;
        // Block 0 gets 100000, 100013 up to 100507. The ids within a block are distinct, since 39
        // * 13 = 507 stays below 10000, but blocks share questions: 100091 is in block 0 (q = 7)
        // and opens block 13.
        for (int q = 0; q < kQuestionsPerBlock; ++q)
            ids.append(QString::number(100000 + (i * 7 + q * 13) % 10000));
        // Completion and exam mode follow separate cycles, so all four combinations occur; block
        // 15 is both. 667 blocks are completed and 1,333 are not.
        const bool completed = i % 3 == 0;
        const bool exam = i % 5 == 0;
        const QString id = blockId(i);
        const QString created = start.addSecs(qint64(i) * 3600).toString(u"yyyy-MM-ddTHH:mm:ss.zzz");
        // The values follow the numbers ?1 to ?12. Even blocks get no server id, open blocks no
        // correct count or completion time, and blocks outside exam mode no seconds per question.
        // Block 3 has server id 50003, a correct count of 3 and a completion time, but no seconds.
        // The count comes from i alone, not from the answers below.
        block.bindAll({id, i % 2 ? SqlValue(QString::number(50000 + i)) : SqlValue(), kStep, qint64(kQuestionsPerBlock),
                       completed ? SqlValue(qint64(i % kQuestionsPerBlock)) : SqlValue(),
                       QStringLiteral("Block %1").arg(i), u'[' + ids.join(u',') + u']', created,
                       completed ? SqlValue(created) : SqlValue(), qint64(exam ? 1 : 0),
                       exam ? SqlValue(72.0) : SqlValue(), qint64(i % 900)});
        block.step();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        block.reset();
        for (int q = 0; q < kQuestionsPerBlock; ++q) {
            // The answer id cycles through 1 to 5 while the letter stays B. An answer is wrong
            // when i + q is divisible by 3, so in block 0 the questions q = 0, 3, 6 and so on are
            // wrong.
            answer.bindAll({id, ids.at(q).toLongLong(), kStep, qint64(1 + q % 5), qint64((i + q) % 3 ? 1 : 0)});
            answer.step();
            answer.reset();
        }
    }
    transaction.commit();
}

// The filter file as the setup screen and the history leave it: every block's filters, a timer for every fourth
// block, a name for every tenth.
void writeFilters()
{
    nlohmann::ordered_json all = nlohmann::ordered_json::object();
    for (int i = 0; i < kBlocks; ++i) {
        nlohmann::ordered_json entry{{"systems", "Cardiovascular, Renal"}, {"subjects", "Physiology"}, {"qids", ""}};
        // The two cycles overlap: block 4 gets only a timer, block 10 only a name, and block 20
        // both.
        if (i % 4 == 0) {
            entry["mode"] = "timed";
            entry["secPerQ"] = 90.0;
            entry["reveal"] = false;
            entry["elapsed"] = i % 600;
        }
        if (i % 10 == 0)
            entry["customName"] = "Review " + std::to_string(i);
        all[blockId(i).toStdString()] = std::move(entry);
    }
    // The path comes from the store itself, so the test root must already be set when this runs. A
    // failure aborts the program, because a history without its filters would measure less work.
    QFile file(BlockFilterStore::_file());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(all.dump().c_str()) < 0)
        qFatal("cannot write the filter file");
}

// Each member is declared after the ones it refers to, so destruction in reverse order takes the
// repository before the service, and the service before the database and the stores. The db
// callback captures this, so the object must not be moved.
struct OfflineHistory {
    QTemporaryDir dir;
    MemorySecureStore backend;
    SecureStore store{backend};
    std::unique_ptr<OfflineDb> db;
    OfflineBackend offline;
    Connectivity connectivity{&offline};
    std::unique_ptr<QuizService> service;
    std::unique_ptr<QuizRepositoryImpl> repository;

    OfflineHistory()
    {
        AppPaths::setRootForTesting(dir.path() + QStringLiteral("/app"));
        auto opened = QCoro::waitFor(OfflineDb::openIn(&store, AppPaths::documents()));
        if (!opened.ok())
            qFatal("open failed");
        db = std::move(opened).value();
        // fill returns nothing, so the wrapper returns true to give the job a result. The
        // spelled-out std::function type lets job be called without naming that result type.
        std::function<bool(SqlConnection &)> work = [](SqlConnection &c) {
            fill(c);
            return true;
        };
        if (!QCoro::waitFor(db->job(std::move(work))).ok())
            qFatal("fill failed");
        writeFilters();
        QuizService::Dependencies deps;
        deps.db = [this] { return db.get(); };
        deps.connectivity = &connectivity;
        deps.now = [] { return std::chrono::steady_clock::now(); };
        deps.processNow = [] {};
        // The same address as the user_id that fill writes, so the blocks belong to the current
        // owner. Change both together.
        deps.ownerEmail = [] { return QStringLiteral("student@example.com"); };
        deps.secureStore = &store;
        service = std::make_unique<QuizService>(std::move(deps));
        repository = std::make_unique<QuizRepositoryImpl>(*service);
    }
};

// The database is filled once, before the loop. Each iteration creates a new screen state, so no
// loaded list carries over in it; its destruction at the end of the body is timed too.
void BM_OfflineHistoryUntilListed(benchmark::State &s)
{
    OfflineHistory history;
    AppServices services;
    services.quiz = history.repository.get();
    services.connectivity = &history.connectivity;
    const QVariantMap arguments{
        {QStringLiteral("bank"), QVariantMap{{QStringLiteral("step"), 1},
                                             {QStringLiteral("key"), kStep},
                                             {QStringLiteral("name"), QStringLiteral("Step 1")}}},
        {QStringLiteral("initialTab"), 0}};
    qsizetype listed = 0;
    for (auto _ : s) {
        BlockHistoryScreenState state(services);
        state.setArguments(arguments);
        state.start();
        // Both conditions are needed: no running work alone could hold before anything is loaded,
        // and data alone could show while other work still runs. An error ends the wait as well.
        // Between events the thread sleeps instead of spinning.
        while (state.runningCount() > 0 || !(state.hasData() || state.hasError()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A block may appear in either list, so only the sum can be compared with kBlocks.
        listed = state.ongoingList().rows().size() + state.completedList().rows().size();
        s.PauseTiming();
        if (state.hasError() || listed != kBlocks)
            s.SkipWithError("not every block was listed");
        s.ResumeTiming();
    }
    s.counters["blocks"] = double(listed);
}
// The count is fixed at 15, and wall time is used because the screen waits for events.
BENCHMARK(BM_OfflineHistoryUntilListed)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    // QCoro::waitFor and processEvents need an application object, so it is created before any
    // benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
