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

#include <memory>
#include <optional>

namespace {
class MemoryBackend final : public SecureStoreBackend {
public:
    QCoro::Task<SecureStoreRead> read(QString key) override
    {
        if (!m_values.contains(key))
            co_return SecureStoreRead::absent();
        co_return SecureStoreRead::value(m_values.value(key));
    }
    QCoro::Task<SecureStoreWrite> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return SecureStoreWrite::success();
    }
    QCoro::Task<SecureStoreWrite> remove(QString key) override
    {
        m_values.remove(key);
        co_return SecureStoreWrite::success();
    }

private:
    QHash<QString, QString> m_values;
};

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
    if (!out)
        loop.exec();
    return std::move(*out);
}

QString text(int bytes, int seed)
{
    QString s;
    s.reserve(bytes);
    while (s.size() < bytes)
        s += QStringLiteral("<p>Question text %1 with some HTML markup.</p>").arg(seed);
    s.truncate(bytes);
    return s;
}

struct Database {
    QTemporaryDir dir;
    MemoryBackend backend;
    SecureStore store{backend};
    std::unique_ptr<OfflineDb> db;

    Database()
    {
        auto opened = await(OfflineDb::openIn(&store, dir.path()));
        if (opened.ok())
            db = std::move(opened).value();
    }
};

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

void insertMany(OfflineDb &db, int count, qint64 firstId)
{
    const QString stem = text(3000, 1);
    const QString explanation = text(3000, 2);
    const QString answers = text(3000, 3);
    for (int i = 0; i < count; ++i)
        await(db.insertQuestion(row(firstId + i, stem, explanation, answers)));
}

// 5,000 questions inserted one after another, each with three ~3 KB encrypted texts (target: 5 s).
void BM_Insert5000Questions(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Database database;
        if (!database.db) {
            state.SkipWithError("open failed");
            return;
        }
        state.ResumeTiming();
        insertMany(*database.db, 5000, 1);
    }
}
BENCHMARK(BM_Insert5000Questions)->Unit(benchmark::kMillisecond)->Iterations(1);

// Subjects, systems and status over 10,000 questions (target: 50 ms).
void BM_FilterQuery10000(benchmark::State &state)
{
    Database database;
    if (!database.db) {
        state.SkipWithError("open failed");
        return;
    }
    insertMany(*database.db, 10000, 1);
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
        found = ids.ok() ? ids.value().size() : 0;
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_FilterQuery10000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
