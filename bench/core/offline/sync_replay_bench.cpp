// Replaying a long offline session: 1,000 queued operations of the usual kinds against the local study service
// over TLS on loopback, one request at a time as the sync service sends them, beside the anchor measured in the same
// run: a bare QNetworkAccessManager sending the same requests to the same server one at a time. Reported: operations
// per second, both times and the ratio anchor / replay (target: at least 0.8), and the same requests through the
// client alone (client_ms).
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include "core/api/api_client.h"
#include "core/offline/offline_db.h"
#include "core/offline/db/db_json.h"
#include "core/offline/sync/sync_ops.h"
#include "core/offline/sync/sync_service.h"
#include "core/services/connectivity.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "study_backend.h"
#include "study_demo_ca.h"
#include "study_server.h"
#include "support/fake_secure_store.h"
#include "sync_routes.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
using json = nlohmann::ordered_json;

constexpr int kOperations = 1000;
const QString kEmail = QStringLiteral("bench@torvane.app");
const QString kPassword = QStringLiteral("bench password");
// The anchor's own account: the service keeps one session per account.
const QString kBareEmail = QStringLiteral("bare@torvane.app");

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
    QList<QSslCertificate> roots;

    Setup()
    {
        AppPaths::setRootForTesting(dir.path() + QStringLiteral("/app"));
        QString error;
        const QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
        const auto pki = StudyDemoCa::loadOrCreate(dir.path() + QStringLiteral("/pki"), hosts, &error);
        if (!pki)
            qFatal("pki: %s", qPrintable(error));
        backend.addAccount(kEmail, kPassword);
        backend.addAccount(kBareEmail, kPassword);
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
        roots = QSslCertificate::fromPath(pki->caPath());
        options.trustedRoots = roots;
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

    // The operations of one replay: type and payload, as the writers queue them.
    static std::vector<std::pair<QString, json>> operations()
    {
        std::vector<std::pair<QString, json>> out;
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
            out.emplace_back(std::move(type), std::move(payload));
        }
        return out;
    }

    void fill()
    {
        for (auto [type, payload] : operations()) {
            if (!QCoro::waitFor(db->enqueueSyncOp(std::move(type), std::move(payload), kEmail)).ok())
                qFatal("enqueue failed");
        }
    }

    // The same requests as the replay sends them (path and body), each with an operation id of its own so that the
    // service applies every one as it applied the replay's.
    static std::vector<std::pair<QString, QByteArray>> requests()
    {
        std::vector<std::pair<QString, QByteArray>> out;
        for (auto [type, payload] : operations()) {
            const SyncOps::Op *op = SyncOps::find(type);
            payload["_op_uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            const QString blockId = op->target == SyncOps::Target::block ? QStringLiteral("1") : QString();
            out.emplace_back(op->path,
                             DbJson::compact(SyncOps::replayBody(*op, payload, blockId, std::nullopt)).toUtf8());
        }
        return out;
    }
};

// The anchor: one QNetworkAccessManager, signed in with its own cookie jar, posting each request and waiting for its
// answer before the next, as the replay does.
QCoro::Task<bool> bareSignIn(QNetworkAccessManager *nam, QString base, QSslConfiguration tls)
{
    QNetworkRequest request(QUrl(base + QStringLiteral("/auth/login")));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const json login{
        {"email", kBareEmail.toStdString()}, {"password", kPassword.toStdString()}, {"device_id", "bench-bare"}};
    QNetworkReply *reply = nam->post(request, QByteArray::fromStdString(login.dump()));
    co_await reply;
    const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    reply->deleteLater();
    co_return ok;
}

QCoro::Task<bool> bareSend(QNetworkAccessManager *nam, QString base, QSslConfiguration tls,
                           std::vector<std::pair<QString, QByteArray>> requests)
{
    for (const auto &[path, body] : requests) {
        QNetworkRequest request(QUrl(base + path));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = nam->post(request, body);
        co_await reply;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->readAll();
        reply->deleteLater();
        if (status < 200 || status > 299)
            co_return false;
    }
    co_return true;
}

// The same requests through the application's client alone, one at a time: what the replay costs beyond its client.
QCoro::Task<bool> clientSend(ApiClient *api, std::vector<std::pair<QString, QByteArray>> requests)
{
    for (const auto &[path, body] : requests) {
        QString target = path;
        json parsed = json::parse(body.toStdString());
        const ApiResult<ApiResponse> answer = co_await api->post(std::move(target), std::move(parsed));
        if (!answer.ok() || answer.data->status < 200 || answer.data->status > 299)
            co_return false;
    }
    co_return true;
}

void BM_ReplayQueuedOperations(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    Setup setup;
    QNetworkAccessManager nam;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(setup.roots);
    const QString base = setup.primary.baseUrl();
    if (!QCoro::waitFor(bareSignIn(&nam, base, tls)))
        qFatal("bare sign-in failed");
    // One of each before the clock: both clients hold an open connection when the measured work starts, and the
    // service holds as much for each account (it looks favourites and notes up by scanning them).
    if (!QCoro::waitFor(bareSend(&nam, base, tls, Setup::requests())))
        qFatal("bare requests failed");
    setup.fill();
    if (!QCoro::waitFor(setup.sync->processNow()).ok())
        qFatal("warm-up replay failed");

    // Each iteration times the anchor right before and right after the replay and compares the replay with their
    // mean, so that a change of the machine's load during the iteration falls on both alike; the counters are
    // medians over the iterations.
    std::vector<double> replayMs;
    std::vector<double> anchorMs;
    std::vector<double> clientMs;
    std::vector<double> ratios;
    const auto sendBare = [&] {
        const auto requests = Setup::requests();
        const Clock::time_point begin = Clock::now();
        if (!QCoro::waitFor(bareSend(&nam, base, tls, requests)))
            state.SkipWithError("bare requests failed");
        return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    };
    for (auto _ : state) {
        state.PauseTiming();
        setup.fill();
        const double anchorBefore = sendBare();
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const DbResult<void> outcome = QCoro::waitFor(setup.sync->processNow());
        const double replay = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.PauseTiming();
        if (!outcome.ok())
            state.SkipWithError("replay failed");
        const double anchor = (anchorBefore + sendBare()) / 2;
        const Clock::time_point clientStart = Clock::now();
        if (!QCoro::waitFor(clientSend(setup.api.get(), Setup::requests())))
            state.SkipWithError("client requests failed");
        clientMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - clientStart).count());
        state.ResumeTiming();
        replayMs.push_back(replay);
        anchorMs.push_back(anchor);
        ratios.push_back(replay > 0 ? anchor / replay : 0);
    }
    const auto left = QCoro::waitFor(setup.db->getPendingSyncCount());
    if (!left.ok() || *left != 0)
        state.SkipWithError("operations left in the queue");
    const auto median = [](std::vector<double> values) {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        const size_t mid = values.size() / 2;
        return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    };
    state.SetItemsProcessed(state.iterations() * kOperations);
    state.counters["ops_per_s"] =
        benchmark::Counter(double(state.iterations() * kOperations), benchmark::Counter::kIsRate);
    state.counters["replay_ms"] = median(replayMs);
    state.counters["anchor_ms"] = median(anchorMs);
    state.counters["ratio"] = median(ratios);
    // Not a target: the client alone against the anchor, to tell the replay's own cost from its client's.
    state.counters["client_ms"] = median(clientMs);
}
BENCHMARK(BM_ReplayQueuedOperations)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
