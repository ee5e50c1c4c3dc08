// The question page (QuizHtmlWebView.qml) in an offscreen window of a question's size, over installed media of a
// downloaded bank (real encrypted files, the real reader): a move to a looked-ahead question until its content is
// swapped in and the view's height settled; three installed images hydrated after page finished; a 2 MiB installed
// file read and decrypted off the UI thread; an 8 MiB image handed into the page. Every figure is taken after a
// first page, so the engine's start is not in them.
#include "core/app_main.h"
#include "core/my_app.h"
#include "core/offline/media/encrypted_media_manager.h"
#include "core/offline/media/hardware_key_manager.h"
#include "core/offline/media/media_file_cipher.h"
#include "core/offline/media/media_file_writer.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "core/ui/web/web_view_surface.h"
#include "features/qbank/presentation/quiz_html_web_view_state.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtWebEngineQuick>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <unistd.h>

#include "support/bench_app_root.h"

namespace {
using namespace Qt::StringLiterals;

constexpr int kStep = 4;

QByteArray figure(int seed)
{
    QImage image(900, 600, QImage::Format_RGB32);
    QRandomGenerator random(quint32(seed) + 7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(40));
            line[x] = qRgb((x / 4 + seed * 9 + noise) % 256, (y / 3 + noise) % 256, ((x + y) / 8) % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QString stem(int n, int words)
{
    QString text = u"<p>Question %1. "_s.arg(n);
    for (int i = 0; i < words; ++i)
        text += u"The patient's renal function declined over weeks. "_s;
    return text + u"</p><table><tr><th>Test</th><th>Value</th></tr><tr><td>Creatinine</td><td>2.1 mg/dL</td></tr>"
                  "</table>"_s;
}

struct Setup : BenchAppRoot {
    HardwareKeyManager keys{store};
    EncryptedMediaManager installed{keys, [] { return QString(); }};
    std::unique_ptr<QQuickItem> view;
    QuizHtmlWebViewState *state = nullptr;
    WebViewSurface *surface = nullptr;

    bool create()
    {
        AppPaths::setRootForTesting(dir.path());
        const QByteArray key(32, '\x42');
        [[maybe_unused]] auto written =
            backend.write(QString::fromLatin1(HardwareKeyManager::kStableKeyName), QString::fromLatin1(key.toBase64()));
        const QString mediaDir = AppPaths::documents() + u"/offline_media/"_s + QString::number(kStep);
        AppPaths::ensurePrivateDir(mediaDir);
        for (int i = 0; i < 3; ++i)
            MediaFileWriter::writeFileAtomically(QFile::encodeName(mediaDir + u"/fig%1.jpg"_s.arg(i)),
                                                 MediaFileCipher::seal(key, figure(i)));
        QByteArray big(2 * 1024 * 1024, Qt::Uninitialized);
        QByteArray huge(8 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(3);
        random.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
        random.fillRange(reinterpret_cast<quint32 *>(huge.data()), huge.size() / 4);
        MediaFileWriter::writeFileAtomically(QFile::encodeName(mediaDir + u"/two.bin"_s),
                                             MediaFileCipher::seal(key, big));
        MediaFileWriter::writeFileAtomically(QFile::encodeName(mediaDir + u"/eight.png"_s),
                                             MediaFileCipher::seal(key, huge));

        makeRoot();
        QQmlComponent component(&engine, QUrl(u"qrc:/Torvane/features/qbank/widgets/QuizHtmlWebView.qml"_s));
        QObject *created = component.beginCreate(engine.rootContext());
        if (!created)
            return false;
        view.reset(qobject_cast<QQuickItem *>(created));
        component.setInitialProperties(created, {{u"html"_s, stem(0, 4)}, {u"mediaStep"_s, kStep}});
        state = qobject_cast<QuizHtmlWebViewState *>(created->property("markTarget").value<QObject *>());
        auto *web = created->findChild<QQuickItem *>(u"quizZonePage"_s);
        surface = web ? qobject_cast<WebViewSurface *>(web->property("surface").value<QObject *>()) : nullptr;
        if (!state || !surface)
            return false;
        QuizPageServices services;
        // A loopback address where nothing listens: nothing leaves the machine.
        services.baseUrl = [] { return u"https://127.0.0.1:9"_s; };
        services.media = &installed;
        state->setServices(std::move(services));
        WebSurfaceServices webServices;
        webServices.cookies.baseUrl = [] { return u"https://127.0.0.1:9"_s; };
        webServices.cookies.jarCookies = [](const QUrl &) { return QList<QNetworkCookie>(); };
        surface->setServices(std::move(webServices));
        window.resize(560, 1000);
        view->setParentItem(window.contentItem());
        view->setWidth(540);
        window.show();
        component.completeCreate();
        return true;
    }

    ~Setup() { view.reset(); }
};
Setup *g_setup = nullptr;

// Runs the event loop until the condition holds; false after 30 s.
bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer limit;
    limit.start();
    while (!condition()) {
        if (limit.elapsed() > 30000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::AllEvents);
    }
    return true;
}

bool hydrated(int gen, const std::vector<int> &done)
{
    return std::find(done.begin(), done.end(), gen) != done.end();
}

// Loads this HTML as a new page (a theme flip forces the full load) and waits for its hydration.
bool loadPage(const QString &html)
{
    const int gen = g_setup->state->loadGeneration();
    g_setup->view->setProperty("html", html);
    g_setup->view->setProperty("isDark", !g_setup->view->property("isDark").toBool());
    return waitUntil([&] { return g_setup->state->loadGeneration() > gen && g_setup->state->pageReady(); });
}

void BM_MoveToLookedAheadQuestion(benchmark::State &state)
{
    const QString stems[2] = {stem(1, 3), stem(2, 14)};
    double heights[2] = {0, 0};
    // The settled height of each stem, once.
    for (int i = 0; i < 2; ++i) {
        g_setup->view->setProperty("html", stems[i]);
        QElapsedTimer t;
        t.start();
        waitUntil([&] { return t.elapsed() > 1500; });
        heights[i] = g_setup->state->height();
    }
    int next = 0;
    for (auto _ : state) {
        const int gen = g_setup->state->loadGeneration();
        QElapsedTimer timer;
        timer.start();
        g_setup->view->setProperty("html", stems[next]);
        const double want = heights[next];
        if (!waitUntil([&] {
                return g_setup->state->loadGeneration() > gen && g_setup->state->pageReady() &&
                       std::abs(g_setup->state->height() - want) < 2;
            })) {
            state.SkipWithError("the swap did not settle");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        next = 1 - next;
    }
}
BENCHMARK(BM_MoveToLookedAheadQuestion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void measureHydration(benchmark::State &state, const QString &html)
{
    std::vector<int> done;
    const QMetaObject::Connection c = QObject::connect(g_setup->state, &QuizHtmlWebViewState::hydrationFinished,
                                                       [&](int gen) { done.push_back(gen); });
    qint64 finishedAt = 0;
    QElapsedTimer clock;
    clock.start();
    const QMetaObject::Connection f =
        QObject::connect(g_setup->surface, &WebSurface::pageFinished, [&] { finishedAt = clock.nsecsElapsed(); });
    for (auto _ : state) {
        finishedAt = 0;
        if (!loadPage(html)) {
            state.SkipWithError("the page did not load");
            break;
        }
        const int gen = g_setup->state->loadGeneration();
        if (!waitUntil([&] { return hydrated(gen, done); })) {
            state.SkipWithError("the images did not arrive");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed() - finishedAt) / 1e9);
    }
    QObject::disconnect(c);
    QObject::disconnect(f);
}

void BM_ThreeImagesAfterPageFinished(benchmark::State &state)
{
    measureHydration(state, u"<p>Figures</p><img src='fig0.jpg'><img src='fig1.jpg'><img src='fig2.jpg'>"_s);
}
BENCHMARK(BM_ThreeImagesAfterPageFinished)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EightMiBImageHandedIn(benchmark::State &state)
{
    measureHydration(state, u"<p>A large figure</p><img src='eight.png'>"_s);
}
BENCHMARK(BM_EightMiBImageHandedIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The installed reader alone: read and decrypt 2 MiB off the UI thread, measured on it from the call to the bytes.
void BM_TwoMiBInstalledRead(benchmark::State &state)
{
    for (auto _ : state) {
        std::optional<std::optional<QByteArray>> got;
        QElapsedTimer timer;
        timer.start();
        auto task = g_setup->installed.getOfflineMedia(kStep, u"two.bin"_s);
        auto waiting = [](QCoro::Task<std::optional<QByteArray>> t,
                          std::optional<std::optional<QByteArray>> *out) -> QCoro::Task<> {
            *out = co_await std::move(t);
        };
        auto running = waiting(std::move(task), &got);
        if (!waitUntil([&] { return got.has_value(); }) || !*got || (*got)->size() != 2 * 1024 * 1024) {
            state.SkipWithError("the file was not read");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_TwoMiBInstalledRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    App::registerUrlSchemes();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    Setup setup;
    g_setup = &setup;
    // The first page starts the engine's renderer; it is not measured.
    if (!setup.create() || !waitUntil([&] { return setup.state->pageReady(); })) {
        std::fprintf(stderr, "the first page did not finish\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup = nullptr;
    return 0;
}
