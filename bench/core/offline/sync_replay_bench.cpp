// Replaying a long offline session: 1,000 queued operations of the usual kinds against the local study service
// over TLS on loopback, one request at a time as the sync service sends them. Reported as operations per second.
#include <QCoreApplication>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include "core/api/api_client.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync/sync_service.h"
#include "core/services/connectivity.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "study_backend.h"
#include "study_demo_ca.h"
#include "study_server.h"
#include "support/fake_secure_store.h"
#include "sync_routes.h"

namespace {
using json = nlohmann::ordered_json;

constexpr int kOperations = 1000;
const QString kEmail = QStringLiteral("bench@torvane.app");
const QString kPassword = QStringLiteral("bench password");

QCoro::Task<> noPause(std::chrono::milliseconds)
{
    co_return;
}

QCoro::Task<bool> signIn(ApiClient *api)
{
    json login{{"email", kEmail.toStdString()}, {"password", kPassword.toStdString()}, {"device_id", "bench"}};
    const QString path = QStringLiteral("/auth/login");
    const ApiResult<ApiResponse> answer = co_await api->post(path, std::move(login));
    co_return answer.ok() && answer.data->status == 200;
}

struct Setup {
    QTemporaryDir dir;
    StudyBackend backend;
    StudyServer primary{backend};
    StudyServer fallback{backend};
    SyncRoutes routes{backend};
    FakeSecureStore keys;
    SecureStore store{keys};
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<OfflineDb> db;
    Connectivity connectivity{nullptr};
    std::unique_ptr<SyncService> sync;

    Setup()
    {
        AppPaths::setRootForTesting(dir.path() + QStringLiteral("/app"));
        QString error;
        const QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
        const auto pki = StudyDemoCa::loadOrCreate(dir.path() + QStringLiteral("/pki"), hosts, &error);
        if (!pki)
            qFatal("pki: %s", qPrintable(error));
        backend.addAccount(kEmail, kPassword);
        primary.setTls(pki->tlsFor(hosts[0]));
        fallback.setTls(pki->tlsFor(hosts[1]));
        if (!primary.listen(QHostAddress(hosts[0])) || !fallback.listen(QHostAddress(hosts[1])))
            qFatal("listen failed");
        routes.install(primary);
        routes.install(fallback);
        routes.addBlock(QStringLiteral("1"));

        ApiClientOptions options;
        options.primaryBaseUrl = primary.baseUrl();
        options.fallbackBaseUrl = fallback.baseUrl();
        options.trustedRoots = QSslCertificate::fromPath(pki->caPath());
        options.cookieDir = dir.path() + QStringLiteral("/cookies");
        api = ApiClient::create(options, &error);
        if (!api)
            qFatal("client: %s", qPrintable(error));
        if (!QCoro::waitFor(signIn(api.get())))
            qFatal("sign-in failed");

        auto opened = QCoro::waitFor(OfflineDb::openIn(&store, AppPaths::documents()));
        if (!opened.ok())
            qFatal("open failed");
        db = std::move(opened).value();
        sync = std::make_unique<SyncService>([this] { return db.get(); }, *api, connectivity,
                                             [] { return std::optional<QString>(kEmail); }, &noPause);
    }

    void fill()
    {
        for (int i = 0; i < kOperations; ++i) {
            QString type;
            json payload;
            switch (i % 4) {
            case 0:
                type = QStringLiteral("block_answer");
                payload = {{"block_id", "1"},
                           {"question_id", i},
                           {"selected_answer", "B"},
                           {"is_correct", true},
                           {"step", "step1"}};
                break;
            case 1:
                type = QStringLiteral("fav_toggle");
                payload = {{"question_id", i}, {"step", "step1"}, {"favorited", true}};
                break;
            case 2:
                type = QStringLiteral("note_save");
                payload = {{"question_id", i}, {"step", "step1"}, {"note", "remember the murmur"}};
                break;
            default:
                type = QStringLiteral("highlight_add");
                payload = {{"question_id", i}, {"step", "step1"}, {"zone", "q"}, {"selected_text", "murmur"}};
            }
            if (!QCoro::waitFor(db->enqueueSyncOp(std::move(type), std::move(payload), kEmail)).ok())
                qFatal("enqueue failed");
        }
    }
};

void BM_ReplayQueuedOperations(benchmark::State &state)
{
    Setup setup;
    for (auto _ : state) {
        state.PauseTiming();
        setup.fill();
        state.ResumeTiming();
        const DbResult<void> outcome = QCoro::waitFor(setup.sync->processNow());
        if (!outcome.ok())
            state.SkipWithError("replay failed");
    }
    const auto left = QCoro::waitFor(setup.db->getPendingSyncCount());
    if (!left.ok() || *left != 0)
        state.SkipWithError("operations left in the queue");
    state.SetItemsProcessed(state.iterations() * kOperations);
    state.counters["ops_per_s"] =
        benchmark::Counter(double(state.iterations() * kOperations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayQueuedOperations)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
