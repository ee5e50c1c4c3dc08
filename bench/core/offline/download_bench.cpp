// The bank download against the local study service over TLS on loopback, with a real SQLCipher file:
// - phase 1 of a 5,000-question bank (the run of a text-only bank to its end; the phase's own seconds and the
//   longest stall of the UI thread's event loop while it ran are counters);
// - phase 1 of an answer of about 100 MB (seconds and the peak resident memory);
// - the logic of one bank card's download control: made, subscribed, loaded and given one published state.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include "core/api/api_client.h"
#include "core/app_services.h"
#include "core/offline/download_service.h"
#include "core/offline/media/hardware_key_manager.h"
#include "core/offline/offline_db.h"
#include "core/services/connectivity.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "features/home/widgets/download_button_controller.h"
#include "qbank_routes.h"
#include "study_backend.h"
#include "study_demo_ca.h"
#include "study_server.h"
#include "support/memory_secure_store.h"
#include "sync_routes.h"

#include <sys/resource.h>

namespace {
using json = nlohmann::ordered_json;

// The same pair is registered on the backend and posted by signIn, so the two must stay equal; the
// address is also passed to startDownload.
const QString kEmail = QStringLiteral("bench@torvane.app");
const QString kPassword = QStringLiteral("bench password");

// True only when the request itself succeeded and the status is 200: an answer with another status
// counts as a failed sign-in.
QCoro::Task<bool> signIn(ApiClient *api)
{
    json login{{"email", kEmail.toStdString()}, {"password", kPassword.toStdString()}, {"device_id", "bench"}};
    const QString path = QStringLiteral("/auth/login");
    const ApiResult<ApiResponse> answer = co_await api->post(path, std::move(login));
    co_return answer.ok() && answer.data->status == 200;
}

// The body is asked for as bytes, so nothing decodes it here. A failed request gives an empty
// array, which the caller takes as fatal.
QCoro::Task<QByteArray> answerBytes(ApiClient *api, QString path)
{
    RequestOptions bytesOnly;
    bytesOnly.responseType = RequestOptions::ResponseType::Bytes;
    const ApiResult<ApiResponse> answer = co_await api->get(path, bytesOnly);
    co_return answer.ok() ? answer.data->body : QByteArray();
}

// On Linux ru_maxrss is in kB, so 204800 gives 200. It is the high-water mark of the whole process
// since its start and never falls: it includes the servers on this side of the connection and
// whatever was built or run earlier.
double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Members are destroyed in reverse order, so the declaration order matters: the servers and routes
// refer to the backend, and the store and key manager are built over what stands before them. The
// client and the database are pointers because they can be made only once the constructor has the
// servers running.
struct Setup {
    QTemporaryDir dir;
    StudyBackend backend;
    StudyServer primary{backend};
    StudyServer fallback{backend};
    SyncRoutes routes{backend};
    std::unique_ptr<QbankRoutes> qbank;
    MemorySecureStore keys;
    SecureStore store{keys};
    HardwareKeyManager media{store};
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<OfflineDb> db;
    Connectivity connectivity{nullptr};

    explicit Setup(int questionsPerBank)
    {
        // The root moves into the temporary directory before the database below is opened under
        // AppPaths::documents().
        AppPaths::setRootForTesting(dir.path() + QStringLiteral("/app"));
        QString error;
        // Two loopback addresses make the primary and the fallback different hosts, each with TLS
        // settings made for its own address.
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
        qbank = std::make_unique<QbankRoutes>(backend, DemoBanks::generate(questionsPerBank));
        qbank->install(primary);
        qbank->install(fallback);

        ApiClientOptions options;
        options.primaryBaseUrl = primary.baseUrl();
        options.fallbackBaseUrl = fallback.baseUrl();
        options.trustedRoots = QSslCertificate::fromPath(pki->caPath());
        options.cookieDir = dir.path() + QStringLiteral("/cookies");
        api = ApiClient::create(options, &error);
        if (!api)
            qFatal("client: %s", qPrintable(error));
        // waitFor spins an event loop instead of blocking the thread. The servers run on this same
        // thread, so a blocking wait would keep them from ever answering.
        if (!QCoro::waitFor(signIn(api.get())))
            qFatal("sign-in failed");
        auto opened = QCoro::waitFor(OfflineDb::openIn(&store, AppPaths::documents()));
        if (!opened.ok())
            qFatal("open failed");
        db = std::move(opened).value();
    }

    // The service gets raw pointers into this Setup and a callback that captures it, so it must be
    // destroyed before the Setup; both benchmarks declare it after theirs.
    std::unique_ptr<DownloadService> service()
    {
        DownloadService::Dependencies deps;
        deps.api = api.get();
        deps.db = [this] { return db.get(); };
        deps.connectivity = &connectivity;
        deps.keys = &media;
        deps.keepAwake = [](bool) {};
        return std::make_unique<DownloadService>(std::move(deps));
    }

    // One run of the bank; the seconds of phase 1 and the longest gap between two 5 ms ticks of the event loop
    // while it ran.
    std::pair<double, double> runPhase1(DownloadService &downloads, const QString &key, int step)
    {
        QElapsedTimer clock;
        // -1 means that phase 1 has not ended. It is returned unchanged if the phase is never
        // left, and the callers test for a negative value.
        double phase1End = -1;
        // The first published state that is downloading user data marks the end of phase 1; later
        // states leave the recorded time alone.
        downloads.setEmitObserver([&](const BankDownloadState &s) {
            if (phase1End < 0 && s.phase == DownloadPhase::downloadingUserData)
                phase1End = double(clock.nsecsElapsed()) / 1e9;
        });
        qint64 lastTick = 0;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // The timer's own interval is part of each gap, so an idle loop shows about 5 ms, not
            // 0. With the last tick at 100 ms and the next held up until 143 ms, the gap is 43 ms.
            // Ticks after phase 1 has ended no longer count.
            if (phase1End < 0)
                longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        // The clock starts before the timer because the tick handler reads it, and the first gap
        // is measured from its zero.
        clock.start();
        tick.start(5);
        QCoro::waitFor(downloads.startDownload(key, step, key, kEmail));
        // Removing the bank lets the next iteration download it again into the same database. This
        // falls within the benchmark's iteration time but not within the returned seconds.
        QCoro::waitFor(downloads.deleteDownload(key));
        return {phase1End, double(longest)};
    }
};

void BM_Phase1FiveThousandQuestions(benchmark::State &state)
{
    Setup setup(5000);
    // The service's answer is made once beforehand: the service runs on this thread, and building it would count
    // as a stall of the application's.
    const QByteArray made =
        QCoro::waitFor(answerBytes(setup.api.get(), QStringLiteral("/api/offline/questions?step=3")));
    if (made.isEmpty())
        qFatal("the answer could not be made");
    // Both servers get the stored bytes, so the answer is the same whichever one the client turns
    // to.
    for (StudyServer *s : {&setup.primary, &setup.fallback}) {
        ScriptedAnswer answer;
        answer.headers = {{"Content-Type", "application/json"}};
        answer.body = made;
        s->script("GET", QStringLiteral("/api/offline/questions"), answer);
    }
    std::unique_ptr<DownloadService> downloads = setup.service();
    double phase1 = 0;
    double stall = 0;
    for (auto _ : state) {
        const auto [seconds, longest] = setup.runPhase1(*downloads, QStringLiteral("step3"), 3);
        if (seconds < 0)
            state.SkipWithError("phase 1 did not end");
        // The counters keep the worst iteration, not the mean: runs of 1.8 s and 2.1 s report 2.1.
        phase1 = std::max(phase1, seconds);
        stall = std::max(stall, longest);
    }
    state.counters["phase1_s"] = phase1;
    state.counters["max_ui_stall_ms"] = stall;
}
BENCHMARK(BM_Phase1FiveThousandQuestions)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Phase1HundredMegabyteAnswer(benchmark::State &state)
{
    // The generated banks can be small, since the scripted answer below supplies the questions.
    Setup setup(10);
    // 4,000 questions of about 25 KB each, made once; only their bytes are kept.
    QByteArray bytes;
    {
        json questions = json::array();
        const std::string stem(12000, 'x');
        const std::string explanation(12000, 'y');
        for (int i = 0; i < 4000; ++i)
            questions.push_back(json{{"id", 900000 + i},
                                     {"title", "Q"},
                                     {"question", "<p>" + stem + "</p>"},
                                     {"explanation", explanation},
                                     {"answers", json::array({json{{"id", 1}, {"answerText", "a"}}})},
                                     {"corrAns", 1}});
        // The elements of a braced list are evaluated left to right, so the size is read before
        // the array is moved away. With the order swapped, the total would be taken from a
        // moved-from value.
        const json body{{"total", questions.size()}, {"questions", std::move(questions)}};
        bytes = QByteArray::fromStdString(body.dump());
    }
    for (StudyServer *s : {&setup.primary, &setup.fallback}) {
        ScriptedAnswer answer;
        answer.headers = {{"Content-Type", "application/json"}};
        answer.body = bytes;
        s->script("GET", QStringLiteral("/api/offline/questions"), answer);
    }
    std::unique_ptr<DownloadService> downloads = setup.service();
    double phase1 = 0;
    for (auto _ : state) {
        const auto [seconds, longest] = setup.runPhase1(*downloads, QStringLiteral("step3"), 3);
        if (seconds < 0)
            state.SkipWithError("phase 1 did not end");
        phase1 = std::max(phase1, seconds);
        state.counters["max_ui_stall_ms"] = longest;
    }
    // The unit is 1,048,576 bytes: 4,000 questions with 24,000 bytes of filler text each make
    // about 96 million bytes, shown as about 92.
    state.counters["answer_mb"] = double(bytes.size()) / 1048576.0;
    state.counters["phase1_s"] = phase1;
    state.counters["peak_rss_mb"] = peakResidentMb();
}
BENCHMARK(BM_Phase1HundredMegabyteAnswer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A service whose stored state is at hand: the card's own cost, not the database's.
class ReadyDownloads : public DownloadService {
public:
    // The base gets no client, database or connectivity, so the measured path may only use calls
    // that need none of them.
    ReadyDownloads()
        : DownloadService(Dependencies{})
    {
    }
    // It finishes without awaiting anything, and always with a phase other than the one the
    // benchmark publishes, so the later change of phase can be seen.
    QCoro::Task<BankDownloadState> getState(QString stepKey, int stepInt, QString bankName) override
    {
        co_return BankDownloadState::of(stepKey, stepInt, bankName, DownloadPhase::notDownloaded);
    }
};

void BM_OneCardDownloadControl(benchmark::State &state)
{
    ReadyDownloads downloads;
    AppServices services;
    services.downloads = &downloads;
    int n = 0;
    for (auto _ : state) {
        // A new key for each iteration (bank0, bank1 and so on) keeps a state published for an
        // earlier card from matching this one.
        const QString key = QStringLiteral("bank%1").arg(n++);
        DownloadButtonController controller(services);
        controller.setBankKey(key);
        controller.setBankStep(1);
        controller.setBankName(QStringLiteral("Bank"));
        controller.start();
        // Loading must end before the state is published, or the initial answer could arrive after
        // it. processEvents returns at once when nothing is pending, so this polls without
        // sleeping.
        while (!controller.loaded())
            QCoreApplication::processEvents();
        BankDownloadState s = BankDownloadState::of(key, 1, QStringLiteral("Bank"), DownloadPhase::downloadingMedia);
        s.mediaTotal = 300;
        s.mediaDownloaded = 50;
        downloads.publishForTesting(s);
        // The wait ends only when the published state has reached the controller, so delivery is
        // part of the measured time. A state under another key would leave it looping.
        while (controller.state().phase != DownloadPhase::downloadingMedia)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OneCardDownloadControl)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    // The application object comes first because the event loops, timers and network classes used
    // by the benchmarks need one.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
