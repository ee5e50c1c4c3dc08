// One request over the full client (cookie jar, interceptors, pinned TLS configuration, JSON decode of a 1 KB
// answer) beside a bare QNetworkAccessManager request to the same in-process study server, and their ratio; the same
// request with the answer kept as bytes, and its ratio.

#include "core/api/api_client.h"
#include "core/storage/app_paths.h"

#include "study_backend.h"
#include "study_pki.h"
#include "study_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
struct Setup {
    QTemporaryDir dir;
    StudyBackend backend;
    StudyServer server{backend};
    StudyIdentity ca;
    std::unique_ptr<ApiClient> client;
    QNetworkAccessManager bare;
    QSslConfiguration bareTls;
};
Setup *g_setup = nullptr;

QByteArray kiloJson()
{
    QByteArray body = R"({"ok":true,"items":[)";
    for (int i = 0; body.size() < 1000; ++i)
        body += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"name":"question )" +
                QByteArray::number(i) + R"("})";
    return body + "]}";
}

template<typename T> T drive(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    auto runner = [](QCoro::Task<T> t, std::optional<T> *result, QEventLoop *l) -> QCoro::Task<> {
        *result = co_await std::move(t);
        l->quit();
    };
    auto driver = runner(std::move(task), &out, &loop);
    if (!out)
        loop.exec();
    return std::move(*out);
}

void BM_FullClient(benchmark::State &state)
{
    const QString path = QStringLiteral("/api/bench");
    for (auto _ : state) {
        const ApiResult<ApiResponse> result = drive(g_setup->client->get(path));
        if (!result.ok() || !result.data->json.is_object()) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(result.data->json);
    }
    state.counters["connections"] = g_setup->server.connectionsAccepted();
}
BENCHMARK(BM_FullClient)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(30)->ReportAggregatesOnly(true);

// The same request with the answer kept as bytes, as a caller that reads the status (or decodes the body itself
// later) asks for it: the client's own work beside the bare request's.
void BM_FullClientBytes(benchmark::State &state)
{
    const QString path = QStringLiteral("/api/bench");
    RequestOptions options;
    options.responseType = RequestOptions::ResponseType::Bytes;
    for (auto _ : state) {
        const ApiResult<ApiResponse> result = drive(g_setup->client->get(path, options));
        if (!result.ok() || result.data->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(result.data->body);
    }
    state.counters["connections"] = g_setup->server.connectionsAccepted();
}
BENCHMARK(BM_FullClientBytes)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(30)->ReportAggregatesOnly(true);

void BM_BareQnam(benchmark::State &state)
{
    const QUrl url(g_setup->server.baseUrl() + QStringLiteral("/api/bench"));
    for (auto _ : state) {
        QNetworkRequest request(url);
        request.setSslConfiguration(g_setup->bareTls);
        std::unique_ptr<QNetworkReply> reply(g_setup->bare.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
    state.counters["connections"] = g_setup->server.connectionsAccepted();
}
BENCHMARK(BM_BareQnam)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(30)->ReportAggregatesOnly(true);

// Prints the runs as usual and keeps the medians for the ratio (loopback latency on a busy machine is noisy: one
// repetition's mean differs from the next by up to a fifth here, hence many short repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.aggregate_name == "median") {
                realTime[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpuTime[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> realTime, cpuTime;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Setup setup;
    g_setup = &setup;
    AppPaths::setRootForTesting(setup.dir.path());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    setup.ca = StudyPki::makeAuthority(QStringLiteral("Bench CA"), now.addDays(-1), now.addDays(30));
    const StudyIdentity leaf = StudyPki::makeServer(
        setup.ca, {QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")}, {}, now.addDays(-1), now.addDays(30)});
    setup.server.setTls({leaf.certificate, {setup.ca.certificate}, leaf.key});
    if (!setup.server.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    setup.server.script("GET", QStringLiteral("/api/bench"), ScriptedAnswer{200, {}, kiloJson(), {}});
    setup.server.script("POST", QStringLiteral("/auth/login"),
                        ScriptedAnswer{200, {{"Set-Cookie", "session=bench; Path=/; HttpOnly; Secure"}}, "{}", {}});

    ApiClientOptions options;
    options.primaryBaseUrl = setup.server.baseUrl();
    options.fallbackBaseUrl = setup.server.baseUrl();
    options.trustedRoots = QList<QSslCertificate>{setup.ca.certificate};
    options.cookieDir = setup.dir.path() + QStringLiteral("/.cookies");
    setup.client = ApiClient::create(options);
    // A session cookie in the jar, so every measured request carries one.
    if (!drive(setup.client->post(QStringLiteral("/auth/login"), {{"email", "bench"}})).ok()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    setup.bareTls = QSslConfiguration::defaultConfiguration();
    setup.bareTls.setCaCertificates({setup.ca.certificate});

    // The two cases' repetitions run in a random interleaved order, so a change in the machine's load while the
    // benchmark runs falls on both sides of the ratio.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [](const std::map<std::string, double> &times, const char *name) {
        const auto full = times.find(name);
        const auto bare = times.find("BM_BareQnam");
        return full != times.end() && bare != times.end() && bare->second > 0 ? full->second / bare->second : 0.0;
    };
    std::printf("full client / bare request, median: real time %.3f, CPU time %.3f (target <= 1.2)\n",
                ratio(reporter.realTime, "BM_FullClient"), ratio(reporter.cpuTime, "BM_FullClient"));
    std::printf("full client, answer as bytes / bare request, median: real time %.3f, CPU time %.3f\n",
                ratio(reporter.realTime, "BM_FullClientBytes"), ratio(reporter.cpuTime, "BM_FullClientBytes"));
    setup.client.reset();
    return 0;
}
