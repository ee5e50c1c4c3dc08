// The Home tab's continue load over 10,000 blocks: the lecture opened last and the block created last, read through
// the section's controller from a real SQLCipher file. The blocks' times come in the three stored forms (local
// without a zone, UTC with "Z", an offset), so the newest is found by instant, not by text. Target: at most 20 ms
// per load.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include "core/app_services.h"
#include "core/offline/offline_db.h"
#include "core/storage/secure_store.h"
#include "features/home/presentation/continue_section_controller.h"
#include "support/memory_secure_store.h"

namespace {
constexpr int kBlocks = 10'000;

struct Database {
    QTemporaryDir dir;
    MemorySecureStore backend;
    SecureStore store{backend};
    std::unique_ptr<OfflineDb> db;

    Database()
    {
        auto opened = QCoro::waitFor(OfflineDb::openIn(&store, dir.path()));
        if (!opened.ok())
            qFatal("open failed");
        db = std::move(opened).value();
        auto filled = QCoro::waitFor(db->job<void>(
            [](SqlConnection &c) {
                c.exec(QStringLiteral("BEGIN"));
                const QDateTime start(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
                for (int b = 0; b < kBlocks; ++b) {
                    const QDateTime at = start.addSecs(qint64(b) * 2711);
                    QString created;
                    switch (b % 3) {
                    case 0:
                        created = at.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz");
                        break;
                    case 1:
                        created = at.toString(u"yyyy-MM-ddTHH:mm:ss") + u'Z';
                        break;
                    default:
                        created = at.toOffsetFromUtc(3 * 3600).toString(u"yyyy-MM-ddTHH:mm:ss") + u"+03:00";
                        break;
                    }
                    c.execute(QStringLiteral("INSERT INTO local_blocks (local_id, server_id, step_key, user_id, "
                                             "total_questions, correct_count, label, created_at, completed_at) "
                                             "VALUES (?, ?, 'step1', 'student@example.com', 40, 31, ?, ?, ?)"),
                              {QStringLiteral("local-%1").arg(b), QString::number(5000 + b),
                               QStringLiteral("Block %1").arg(b), created,
                               b % 2 ? std::optional<QString>(created) : std::nullopt});
                }
                c.exec(QStringLiteral("COMMIT"));
            },
            "bench fill"));
        if (!filled.ok())
            qFatal("fill failed");
        for (int l = 0; l < 20; ++l)
            QCoro::waitFor(db->recordRecentLecture(l, l, QStringLiteral("Lecture %1").arg(l), 1000, QString(),
                                                   QString(), QString()));
    }
};

void BM_ContinueLoad10000Blocks(benchmark::State &state)
{
    Database data;
    AppServices services;
    services.offlineDb = Lazy<OfflineDb>(data.db.get());
    ContinueSectionController section(services);
    for (auto _ : state) {
        QCoro::waitFor(section.reload());
        if (!section.hasBlock() || section.blockTitleText() != QStringLiteral("Block 9999"))
            state.SkipWithError("the newest block was not found");
    }
}
BENCHMARK(BM_ContinueLoad10000Blocks)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
