// The QBank tab's two costs that users wait for: the tab painted from a saved catalogue of 200 banks (target:
// 100 ms), and a bank's metadata built from 10,000 downloaded, encrypted questions with multi-id tags (target:
// 150 ms).
#include "core/app_main.h"
#include "core/my_app.h"
#include "core/offline/db/sql/sql_transaction.h"
#include "core/offline/offline_db.h"
#include "core/offline/offline_key_manager.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "features/qbank/domain/repositories/qbank_repository.h"
#include "features/qbank/presentation/controllers/qbank_controller.h"
#include "features/qbank/services/qbank_service.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "support/bench_app_root.h"

namespace {
using Json = nlohmann::ordered_json;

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

// The saved catalogue read by a fresh service each time; the service itself is never reached.
class SavedCatalogue : public QBankRepository {
public:
    explicit SavedCatalogue(std::unique_ptr<QBankService> service)
        : m_service(std::move(service))
    {
    }
    QCoro::Task<ApiResult<QList<QBankCategory>>> fetchCategories(bool) override
    {
        co_return ApiResult<QList<QBankCategory>>::failure(
            ApiError{0, QStringLiteral("offline"), QStringLiteral("network"), {}});
    }
    QCoro::Task<std::optional<QList<QBankCategory>>> loadCachedCategories() override
    {
        return m_service->loadCachedCategories();
    }
    QCoro::Task<QMap<qint64, qint64>> getOfflineSizes() override { co_return QMap<qint64, qint64>{}; }
    QCoro::Task<ApiResult<QBankMeta>> getMeta(qint64) override { co_return ApiResult<QBankMeta>::failure(ApiError{}); }
    QCoro::Task<QbankReset> resetQbank(QString, QString) override { co_return QbankReset{}; }

private:
    std::unique_ptr<QBankService> m_service;
};

struct Setup : BenchAppRoot {
    std::unique_ptr<OfflineDb> db;

    bool create()
    {
        AppPaths::setRootForTesting(dir.path());
        makeRoot();
        window.resize(800, 1000);
        window.show();
        auto opened = drive(OfflineDb::openIn(&store, AppPaths::documents()));
        if (!opened.ok())
            return false;
        db = std::move(opened).value();
        return true;
    }
};
Setup *g_setup = nullptr;

std::unique_ptr<QBankService> service()
{
    QBankService::Dependencies deps;
    deps.db = [] { return g_setup->db.get(); };
    return std::make_unique<QBankService>(std::move(deps));
}

// 20 categories of 10 banks, with logos that are not fetched (no service).
bool writeCatalogue()
{
    Json data = Json::array();
    int step = 1;
    for (int c = 0; c < 20; ++c) {
        Json banks = Json::array();
        for (int b = 0; b < 10; ++b, ++step)
            banks.push_back(Json{{"step", step},
                                 {"key", "bank" + std::to_string(step)},
                                 {"name", "Question bank " + std::to_string(step)},
                                 {"count", 1000 + step}});
        data.push_back(Json{{"name", "Category " + std::to_string(c)},
                            {"desc", c % 2 ? "" : "Licensing exam question banks"},
                            {"logo_url", ""},
                            {"accent", "#2a7a74"},
                            {"icon_bg", "#e8f5f4"},
                            {"border", "#b2dfdb"},
                            {"banks", std::move(banks)}});
    }
    const QString path = service()->_cacheFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::fromStdString(Json{{"ts", 1'700'000'000'000LL}, {"data", data}}.dump()));
    return true;
}

// From a new controller's start to the first frame that shows its sections.
void QBankTabPaintedFromASavedCatalogueOf200Banks(benchmark::State &state)
{
    for (auto _ : state) {
        SavedCatalogue repository(service());
        AppServices services;
        services.qbank = Lazy<QBankRepository>(&repository);
        QBankController controller(services);
        QQmlComponent component(&g_setup->engine, QUrl(QStringLiteral("qrc:/Torvane/features/home/tabs/QBankTab.qml")));
        std::unique_ptr<QObject> created(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)}}));
        auto *tab = qobject_cast<QQuickItem *>(created.get());
        if (!tab) {
            state.SkipWithError(qPrintable(component.errorString()));
            break;
        }
        tab->setParentItem(g_setup->window.contentItem());
        tab->setSize(QSizeF(800, 1000));

        QEventLoop loop;
        bool painted = false;
        QObject::connect(&g_setup->window, &QQuickWindow::frameSwapped, &loop, [&] {
            if (controller.rowModel().rows().size() == 20) {
                painted = true;
                loop.quit();
            }
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        controller.start();
        g_setup->window.update();
        loop.exec();
        if (!painted) {
            state.SkipWithError("the list was not painted");
            break;
        }
        state.PauseTiming();
        created.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(QBankTabPaintedFromASavedCatalogueOf200Banks)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr qint64 kMetaStep = 7;

bool fillQuestions()
{
    const QString key = g_setup->db->keyText();
    auto work = [key](SqlConnection &connection) {
        SqlTransaction tx(connection);
        for (int id = 1; id <= 10000; ++id) {
            const QByteArray stem = OfflineKeyManager::encryptField(
                                        QStringLiteral("<p>Stem of question %1 with a vignette.</p>").arg(id), key)
                                        .value();
            const QByteArray explanation =
                OfflineKeyManager::encryptField(QStringLiteral("<p>Explanation %1</p>").arg(id), key).value();
            const QByteArray answers = OfflineKeyManager::encryptField(QStringLiteral("[]"), key).value();
            const int subject = id % 18;
            const int system = id % 25;
            // Every third question has several systems and subjects.
            const bool several = id % 3 == 0;
            connection.execute(
                QStringLiteral("INSERT INTO offline_questions (step_key, step_int, question_id, question_html, "
                               "explanation_html, answers_json, sub_id, sub_name, sys_id, sys_name, sub_ids, sys_ids, "
                               "downloaded_at) VALUES ('bank7', 7, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                               "'2026-01-01T00:00:00.000')"),
                {qint64(id), stem, explanation, answers, qint64(subject), QStringLiteral("Subject %1").arg(subject),
                 qint64(system), QStringLiteral("System %1 (Adult)").arg(system),
                 several ? SqlValue(QStringLiteral(",%1,%2,").arg(subject).arg((subject + 1) % 18)) : SqlValue(),
                 several
                     ? SqlValue(QStringLiteral(",%1,%2,%3,").arg(system).arg((system + 1) % 25).arg((system + 7) % 25))
                     : SqlValue()});
        }
        tx.commit();
    };
    return drive(g_setup->db->job<void>(std::move(work), "benchFill")).ok();
}

// The local metadata of a downloaded bank: from the questions' own columns, and with the saved lists of
// bank_meta_<step>.json.
void BuildOfflineMeta(benchmark::State &state)
{
    const bool withSavedLists = state.range(0) == 1;
    auto meta = service();
    Json lists = Json::object();
    Json systems = Json::array();
    Json subjects = Json::array();
    for (int i = 0; i < 25; ++i)
        systems.push_back(Json{{"id", i}, {"name", "System " + std::to_string(i) + " (Adult)"}});
    for (int i = 0; i < 18; ++i)
        subjects.push_back(Json{{"id", i}, {"name", "Subject " + std::to_string(i)}});
    lists["systems"] = withSavedLists ? systems : Json::array();
    lists["subjects"] = withSavedLists ? subjects : Json::array();
    drive(meta->_saveBankMeta(kMetaStep, lists));
    for (auto _ : state) {
        const std::optional<QBankMeta> built = drive(meta->_buildOfflineMeta(kMetaStep));
        if (!built || built->total != 10000 || built->systems.size() != 25) {
            state.SkipWithError("the metadata was not built");
            break;
        }
        benchmark::DoNotOptimize(built->systemGroups);
    }
}
BENCHMARK(BuildOfflineMeta)->Arg(0)->Arg(1)->ArgName("saved_lists")->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Setup setup;
    g_setup = &setup;
    if (!setup.create() || !writeCatalogue() || !fillQuestions()) {
        std::fprintf(stderr, "the bench could not be set up\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup = nullptr;
    return 0;
}
