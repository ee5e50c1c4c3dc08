// The web surface of AppWebView in an offscreen window of a question's size, in the application root's web profile:
// a question-sized page (20 KB) from the load call to page finished, with and without the copy of a session cookie
// before it (the flashcard page copies before every card), the 3 MB page that goes through the shell, and one round
// trip over a script channel (the app runs a script that posts back). Every figure is taken after a first page, so
// the engine's start is not in them.
#include "core/app_main.h"
#include "core/my_app.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/secure_store.h"
#include "core/ui/web/web_view_surface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkCookie>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtWebEngineQuick>

#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>

#include "core/ui/web/web_test_pages.h"
#include "support/bench_app_root.h"

namespace {
// The pages' base and the session cookie's host: a loopback address, so the engine looks up no name (a name, even
// one under .invalid, goes to the system's name servers) and nothing leaves the machine; nothing listens on the port.
const QUrl kBase(QStringLiteral("https://127.0.0.1:9/"));

struct Setup : BenchAppRoot {
    std::unique_ptr<QQuickItem> view;
    WebViewSurface *surface = nullptr;
    QString question = WebTestPages::numbered(20 * 1024).html;
    QString large = WebTestPages::numbered(3 * 1024 * 1024).html;
    bool withCookie = false;
    int cookieValue = 0;

    bool create()
    {
        makeRoot();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Torvane/core/ui/web/AppWebView.qml")));
        view.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!view)
            return false;
        window.resize(800, 1000);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(800, 1000));
        window.show();
        surface = qobject_cast<WebViewSurface *>(view->property("surface").value<QObject *>());
        if (!surface)
            return false;
        WebSurfaceServices services;
        services.cookies.baseUrl = [] { return kBase.toString(); };
        services.cookies.jarCookies = [this](const QUrl &) {
            QList<QNetworkCookie> cookies;
            if (withCookie) {
                QNetworkCookie cookie("session", QByteArray::number(++cookieValue));
                cookie.setDomain(kBase.host());
                cookies.append(cookie);
            }
            return cookies;
        };
        surface->setServices(std::move(services));
        surface->setCopiesSessionCookies(true);
        surface->addChannel(QStringLiteral("FluxkitChannel"));
        return true;
    }

    ~Setup() { view.reset(); }
};
Setup *g_setup = nullptr;

// Runs the event loop until the signal fires; false after 30 s.
template<typename Signal> bool waitForSignal(Signal signal)
{
    QEventLoop loop;
    bool fired = false;
    const QMetaObject::Connection c = QObject::connect(g_setup->surface, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return fired;
}

double loadSeconds(const QString &html)
{
    QElapsedTimer timer;
    timer.start();
    g_setup->surface->loadHtml(html, kBase);
    if (!waitForSignal(&WebSurface::pageFinished))
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Lets the engine finish what it does after page finished (layout, painting) outside the measured time: a script
// runs only once the page's thread is free again.
void settle()
{
    QEventLoop loop;
    g_setup->surface->evaluate(QStringLiteral("FluxkitChannel.postMessage('settled')"));
    const QMetaObject::Connection c = QObject::connect(g_setup->surface, &WebSurface::messageReceived, &loop,
                                                       [&](const QString &, const QString &text) {
                                                           if (text == u"settled")
                                                               loop.quit();
                                                       });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
}

void measureLoad(benchmark::State &state, const QString &html, bool withCookie)
{
    g_setup->withCookie = withCookie;
    for (auto _ : state) {
        const double seconds = loadSeconds(html);
        if (seconds < 0) {
            state.SkipWithError("the page did not finish");
            break;
        }
        state.SetIterationTime(seconds);
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    g_setup->withCookie = false;
}

void BM_QuestionPage20KB(benchmark::State &state)
{
    measureLoad(state, g_setup->question, false);
}
BENCHMARK(BM_QuestionPage20KB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_QuestionPage20KBWithSessionCookie(benchmark::State &state)
{
    measureLoad(state, g_setup->question, true);
}
BENCHMARK(BM_QuestionPage20KBWithSessionCookie)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_LargePage3MB(benchmark::State &state)
{
    measureLoad(state, g_setup->large, false);
}
BENCHMARK(BM_LargePage3MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_ChannelRoundTrip(benchmark::State &state)
{
    if (loadSeconds(g_setup->question) < 0) {
        state.SkipWithError("the page did not finish");
        return;
    }
    settle();
    const QString post = QStringLiteral("FluxkitChannel.postMessage('{\"type\":\"height\",\"h\":812}')");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        g_setup->surface->evaluate(post);
        if (!waitForSignal(&WebSurface::messageReceived)) {
            state.SkipWithError("no message came back");
            break;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ChannelRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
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
    if (!setup.create() || loadSeconds(setup.question) < 0) {
        std::fprintf(stderr, "the first page did not finish\n");
        return 1;
    }
    settle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup = nullptr;
    return 0;
}
