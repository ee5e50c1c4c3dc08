#include "features/qbank/services/offline_search_index.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "core/offline/offline_db.h"
#include "core/offline/offline_key_manager.h"
#include "core/offline/db/sql/sql_transaction.h"
#include "core/platform/secure_store_backend.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include "support/memory_secure_store.h"

namespace {
using Clock = std::chrono::steady_clock;

const QString kBank = QStringLiteral("step1");
constexpr int kQuestions = 10000;

template<typename T> QCoro::Task<> driveInto(QCoro::Task<T> task, std::optional<T> *out, QEventLoop *loop)
{
    *out = co_await std::move(task);
    loop->quit();
}

template<typename T> T drive(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    auto driver = driveInto(std::move(task), &out, &loop);
    if (!out)
        loop.exec();
    return std::move(*out);
}

QCoro::Task<bool> prewarmed(OfflineSearchIndex *index)
{
    co_await index->prewarm(kBank);
    co_return index->entries() != nullptr;
}

// A question stem of about 3 KB: a vignette in paragraphs and a table of values, with a few words that vary by
// question so that searches hit a known share of the bank.
QString stemHtml(int id)
{
    const QString paragraph = QStringLiteral(
        "<p>A 54-year-old man comes to the emergency department because of a 3-day history of progressive shortness "
        "of breath, a productive cough and a fever of 39.2&nbsp;&deg;C. He has a 30-pack-year history of smoking and "
        "takes lisinopril for hypertension. His pulse is 112/min and blood pressure is 96/58&nbsp;mm&nbsp;Hg; "
        "examination shows <b>dullness to percussion</b> over the right lower lung field.</p>\n");
    QString html = QStringLiteral("<div class=\"stem\"><p>Case ") + QString::number(id) + QStringLiteral(": ") +
                   (id % 10 == 0 ? QStringLiteral("lobar pneumonia") : QStringLiteral("acute dyspnea")) +
                   QStringLiteral("</p>\n");
    while (html.size() < 2600)
        html += paragraph;
    html += QStringLiteral("<table><tr><td>Leukocyte count</td><td>18,400/mm<sup>3</sup></td></tr></table>\n"
                           "<p><strong>Which of the following is the most appropriate next step?</strong></p></div>");
    return html;
}

struct Setup {
    QTemporaryDir dir;
    MemorySecureStore backend;
    std::unique_ptr<SecureStore> store;
    std::unique_ptr<OfflineDb> db;
    QThreadPool pool;

    std::unique_ptr<OfflineSearchIndex> makeIndex()
    {
        return std::make_unique<OfflineSearchIndex>(
            [this] { return db.get(); },
            [this] { return OfflineKeyManager::getOrCreateDbKey(store.get(), db->databasePath()); }, &pool);
    }
};
Setup *g_setup = nullptr;

bool fill(OfflineDb &db)
{
    const QString key = db.keyText();
    auto work = [key](SqlConnection &connection) {
        SqlTransaction tx(connection);
        for (int id = 1; id <= kQuestions; ++id) {
            const QByteArray stem = OfflineKeyManager::encryptField(stemHtml(id), key).value();
            const QByteArray explanation =
                OfflineKeyManager::encryptField(
                    QStringLiteral("<p>Explanation ") + QString::number(id) + QStringLiteral("</p>"), key)
                    .value();
            const QByteArray answers =
                OfflineKeyManager::encryptField(QStringLiteral(R"([{"id":1,"answer":"Amoxicillin"},)"
                                                               R"({"id":2,"answer":"Ceftriaxone"}])"),
                                                key)
                    .value();
            connection.execute(QStringLiteral("INSERT INTO offline_questions (step_key, step_int, question_id, title, "
                                              "question_html, explanation_html, answers_json, downloaded_at) VALUES "
                                              "(?, 1, ?, ?, ?, ?, ?, '2026-01-01T00:00:00.000')"),
                               {kBank, qint64(id), QString(QStringLiteral("Question ") + QString::number(id)), stem,
                                explanation, answers});
        }
        tx.commit();
    };
    return drive(db.job<void>(std::move(work), "benchFill")).ok();
}

// The whole build over 10,000 stems, with the longest gap between ticks of a 1 ms timer on the UI thread meanwhile.
void BM_BuildIndex(benchmark::State &state)
{
    double worstStallMs = 0;
    for (auto _ : state) {
        auto index = g_setup->makeIndex();
        Clock::time_point last = Clock::now();
        double stallMs = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            stallMs = std::max(stallMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        ticker.start();
        const bool built = drive(prewarmed(index.get()));
        ticker.stop();
        const Clock::time_point now = Clock::now();
        stallMs = std::max(stallMs, std::chrono::duration<double, std::milli>(now - last).count());
        if (!built || index->entries()->size() != size_t(kQuestions)) {
            state.SkipWithError("the index was not built whole");
            break;
        }
        worstStallMs = std::max(worstStallMs, stallMs);
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
    state.counters["ui_stall_ms"] = worstStallMs;
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One page of 30 hits (every tenth question matches), a query that matches nothing and one that matches a single
// stem, the last two a scan of every entry (target: at most 20 ms a page, whatever the query).
void BM_SearchPage(benchmark::State &state, QString query, size_t expected)
{
    auto index = g_setup->makeIndex();
    if (!drive(prewarmed(index.get()))) {
        state.SkipWithError("the index was not built");
        return;
    }
    for (auto _ : state) {
        const auto hits = drive(index->search(kBank, query, 0));
        if (!hits.data || size_t(hits.data->size()) != expected) {
            state.SkipWithError("unexpected hits");
            break;
        }
        benchmark::DoNotOptimize(*hits.data);
    }
}
BENCHMARK_CAPTURE(BM_SearchPage, page_of_30, QStringLiteral("pneumonia"), size_t(30))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SearchPage, no_match_full_scan, QStringLiteral("zzqx"), size_t(0))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SearchPage, no_match_common_letters, QStringLiteral("the patient was"), size_t(0))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SearchPage, one_hit_full_scan, QStringLiteral("case 100:"), size_t(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One question read from the local database: the row and its three decryptions.
void BM_ReadQuestion(benchmark::State &state)
{
    qint64 id = 1;
    for (auto _ : state) {
        const auto row = drive(g_setup->db->getQuestion(kBank, id));
        if (!row.ok() || !row.value().has_value()) {
            state.SkipWithError("question not read");
            break;
        }
        benchmark::DoNotOptimize(row.value());
        id = id % kQuestions + 1;
    }
}
BENCHMARK(BM_ReadQuestion)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Setup setup;
    g_setup = &setup;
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
