// markResponseSynced with 10,000 queued answers: the sync service calls it once per delivered answer, so a long
// offline session must not make every delivery slow. Target: at most 20 ms per call.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include "core/offline/offline_db.h"
#include "core/platform/secure_store_backend.h"
#include "core/storage/secure_store.h"
#include "support/memory_secure_store.h"

namespace {
using json = nlohmann::ordered_json;

constexpr int kBlocks = 100;
constexpr int kQuestionsPerBlock = 100;

QString blockId(int block)
{
    return QStringLiteral("5f0c7a2e-3b1d-4c8e-9a6f-%1").arg(block, 12, 10, QLatin1Char('0'));
}

struct Queue {
    QTemporaryDir dir;
    MemorySecureStore backend;
    SecureStore store{backend};
    std::unique_ptr<OfflineDb> db;

    Queue()
    {
        auto opened = QCoro::waitFor(OfflineDb::openIn(&store, dir.path()));
        if (!opened.ok())
            qFatal("open failed");
        db = std::move(opened).value();
        auto filled = QCoro::waitFor(db->job<void>(
            [](SqlConnection &c) {
                c.exec(QStringLiteral("BEGIN"));
                for (int b = 0; b < kBlocks; ++b) {
                    for (int q = 0; q < kQuestionsPerBlock; ++q) {
                        const qint64 question = 100000 + b * kQuestionsPerBlock + q;
                        const json payload = {{"_local_block_id", blockId(b).toStdString()},
                                              {"question_id", question},
                                              {"selected_answer", "3"},
                                              {"selected_answer_id", 3},
                                              {"is_correct", true},
                                              {"step", "step1"},
                                              {"_owner", "student@example.com"},
                                              {"_op_uuid", "0d6c1d3e-8b1f-4a57-9c2e-6f3b2a1d0e9c"}};
                        c.execute(QStringLiteral("INSERT INTO sync_queue (op_type, payload, created_at) VALUES "
                                                 "('block_answer', ?, '2026-01-01T00:00:00.000')"),
                                  {QString::fromStdString(payload.dump())});
                        c.execute(QStringLiteral("INSERT INTO local_responses (block_local_id, question_id, "
                                                 "step_key, selected_answer, is_correct) VALUES (?, ?, 'step1', "
                                                 "'3', 1)"),
                                  {blockId(b), question});
                    }
                }
                c.exec(QStringLiteral("COMMIT"));
            },
            "bench fill"));
        if (!filled.ok())
            qFatal("fill failed");
    }
};

std::unique_ptr<Queue> g_queue;

Queue &queue()
{
    if (!g_queue)
        g_queue = std::make_unique<Queue>();
    return *g_queue;
}

// Argument: the page cache in KiB; 0 means SQLite's default of about 2 MB (the database opens with 16 MiB).
// SQLCipher decrypts every page it reads into the cache; the waiting answers are found through the connection's
// in-memory index, so the queue is not scanned and the cache size should not show.
void BM_MarkResponseSynced(benchmark::State &state)
{
    Queue &q = queue();
    const qint64 cacheKib = state.range(0) > 0 ? state.range(0) : 2000;
    QCoro::waitFor(q.db->job<void>(
        [cacheKib](SqlConnection &c) { c.exec(QStringLiteral("PRAGMA cache_size = -") + QString::number(cacheKib)); },
        "bench cache"));
    int n = 0;
    for (auto _ : state) {
        const int b = n % kBlocks;
        const qint64 question = 100000 + b * kQuestionsPerBlock + (n * 7) % kQuestionsPerBlock;
        auto result = QCoro::waitFor(q.db->markResponseSynced(blockId(b), question));
        if (!result.ok())
            state.SkipWithError("markResponseSynced failed");
        ++n;
    }
}
BENCHMARK(BM_MarkResponseSynced)->Arg(0)->Arg(16384)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_queue.reset();
    return 0;
}
