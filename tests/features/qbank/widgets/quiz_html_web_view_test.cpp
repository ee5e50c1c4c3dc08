/*
 * Runs the quiz's HTML view in a real web engine and checks what reaches the service, the page and
 * the item around it. The fixture signs in, and create() builds the view in two steps: the object
 * first, then the test's services, and only then its completion, which starts the first load.
 * After that the tests watch two signals, one for each finished page load and one for each
 * finished media hydration. The load generation ties them together: it rises both when content is
 * swapped in place and when the page is loaded again, but only a real load adds a pageFinished
 * signal. The wheel test needs no web page and feeds messages straight to a state.
 */
#include "core/my_app.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/ui/web/web_view_surface.h"
#include "features/qbank/models/quiz_zone_html.h"
#include "features/qbank/presentation/quiz_html_web_view_state.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QtWebEngineQuick/qquickwebengineprofile.h>

#include <gtest/gtest.h>

#include <memory>

#include "core/auth/session_rig.h"
#include "support/fake_offline_media_reader.h"
#include "support/fakes/recording_tap_handler.h"
#include "support/fakes/recording_url_launcher.h"

namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Encodes a picture of one colour in memory, so that size and content are known without a file.
// The fill is needed because a new QImage holds undefined pixels.
QByteArray png(int width, int height, QColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// QuizHtmlWebView.qml in an offscreen window, in the application root's web profile, against the local study
// service with a signed-in session; installed media come from a fake store.
class QuizHtmlWebViewTest : public SessionRig {
protected:
    void SetUp() override
    {
        SessionRig::SetUp();
        // A fatal failure in the base only leaves that function, so it is asked for here before
        // its objects are used.
        if (HasFatalFailure())
            return;
        MyApp::Deps deps;
        deps.session = manager.get();
        deps.themeProvider = &theme;
        deps.quizPrefs = &quizPrefs;
        deps.userPrefs = &userPrefs;
        deps.store = &store;
        app = std::make_unique<MyApp>(std::move(deps));
        MyApp::setInstance(app.get());
        app->start();
        engine.addImportPath(u"qrc:/"_s);
        // Collects QML warnings from the start, so that a test can require at its end that there
        // were none.
        QObject::connect(&engine, &QQmlEngine::warnings, &engine, [this](const QList<QQmlError> &list) {
            for (const auto &w : list)
                warnings.append(w.toString());
        });
        window.resize(520, 900);
        window.show();
        // Qt Quick draws only in an exposed window, so the tests wait for that before they create
        // a view.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        signIn();
    }

    void TearDown() override
    {
        // Order matters: the view goes while the application and its web profile still exist, the
        // global pointer is cleared before its object is deleted, and the session that the
        // application uses ends last.
        view.reset();
        MyApp::setInstance(nullptr);
        app.reset();
        SessionRig::TearDown();
    }

    QString base() const { return primaryUrl(); }
    // The 3 is the same step that create() passes as mediaStep; the two have to change together.
    QString mediaPath(const QString &name) const { return u"/media/3/"_s + name; }

    // Creates the view with these inputs; its state and surface get the test's services before the first load.
    void create(const QString &html, const QVariantMap &more = {})
    {
        QQmlComponent component(&engine, QUrl(u"qrc:/Torvane/features/qbank/widgets/QuizHtmlWebView.qml"_s));
        ASSERT_FALSE(component.isError()) << qPrintable(component.errorString());
        QVariantMap properties = more;
        properties.insert(u"html"_s, html);
        properties.insert(u"mediaStep"_s, 3);
        properties.insert(u"tapHandler"_s, QVariant::fromValue<QObject *>(&handler));
        // beginCreate() makes the object but holds back its completion, which leaves time to
        // replace the services below.
        QObject *created = component.beginCreate(engine.rootContext());
        ASSERT_TRUE(created);
        // The view is owned from here on, so a failed assertion further down does not leak it.
        view.reset(qobject_cast<QQuickItem *>(created));
        component.setInitialProperties(created, properties);
        // The state is the object the view offers as its mark target; the test reaches it that way
        // and does not own it.
        state = qobject_cast<QuizHtmlWebViewState *>(created->property("markTarget").value<QObject *>());
        ASSERT_TRUE(state);
        QuizPageServices services;
        services.baseUrl = [this] { return base(); };
        services.media = &installed;
        services.api = [this] { return client.get(); };
        services.launcher = [this] { return &launcher; };
        state->setServices(std::move(services));
        auto *web = created->findChild<QQuickItem *>(u"quizZonePage"_s);
        ASSERT_TRUE(web);
        surface = qobject_cast<WebViewSurface *>(web->property("surface").value<QObject *>());
        ASSERT_TRUE(surface);
        WebSurfaceServices web_services;
        web_services.cookies.baseUrl = [this] { return base(); };
        // The page's cookies are read from the client's jar, so the web engine and the client
        // share one session.
        web_services.cookies.jarCookies = [this](const QUrl &url) { return client->cookieJar().cookiesForUrl(url); };
        web_services.launcher = [this] { return &launcher; };
        web_services.trust = WebCertificateTrust({root()});
        web_services.cookieLimit = 300s;
        surface->setServices(std::move(web_services));
        // Both spies exist before completion, so the signals of the first load are counted as
        // well.
        finished = std::make_unique<QSignalSpy>(surface, &WebSurface::pageFinished);
        hydrated = std::make_unique<QSignalSpy>(state, &QuizHtmlWebViewState::hydrationFinished);
        view->setParentItem(window.contentItem());
        // The width is set before completion because the height of the text depends on it.
        view->setWidth(500);
        // Starts the first load; everything the page needs has to be in place by now.
        component.completeCreate();
    }

    bool ready()
    {
        return waitUntil([&] { return state->pageReady(); }, 30s);
    }
    // Searches all recorded signals and not just the last, since the wanted one may have come
    // before this call or have been followed by another.
    bool hydratedGeneration(int gen)
    {
        return waitUntil(
            [&] {
                for (const QList<QVariant> &args : std::as_const(*hydrated)) {
                    if (args.at(0).toInt() == gen)
                        return true;
                }
                return false;
            },
            20s);
    }

    QString run(const QString &script)
    {
        const std::optional<WebScriptResult> r = waitFor(surface->runScript(script), 20s);
        // Expects rather than asserts, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the caller gets an empty string.
        EXPECT_TRUE(r && r->ok) << qPrintable(r ? r->error : u"no result"_s);
        return r ? r->value.toString() : QString();
    }

    ThemeProvider theme{store};
    QuizPrefs quizPrefs{store};
    UserPrefs userPrefs{store};
    std::unique_ptr<MyApp> app;
    RecordingUrlLauncher launcher;
    RecordingTapHandler handler;
    FakeOfflineMediaReader installed;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
    // Both pointers belong to the view and are dangling once it has been reset.
    QuizHtmlWebViewState *state = nullptr;
    WebViewSurface *surface = nullptr;
    std::unique_ptr<QSignalSpy> finished;
    std::unique_ptr<QSignalSpy> hydrated;
    QStringList warnings;
};

TEST_F(QuizHtmlWebViewTest, HydratesInstalledMediaWithoutAskingTheServiceAndFollowsTheHeight)
{
    installed.add(3, u"tall.png"_s, png(300, 600));
    create(u"<p>A figure follows.</p><img src=\"tall.png\" width=\"10\" height=\"10\">"_s);
    const double estimate = state->height();
    // The expected estimate is computed without the size attributes, so the 10 by 10 in the tag
    // must not change it.
    EXPECT_DOUBLE_EQ(estimate, QuizZonePage::estimateHeight(u"<p>A figure follows.</p><img src=\"tall.png\">"_s, 1.0));
    ASSERT_TRUE(ready());
    ASSERT_TRUE(hydratedGeneration(state->loadGeneration()));
    EXPECT_EQ(run(u"document.querySelector('img').getAttribute('data-media-ready')"_s), u"1"_s);
    EXPECT_TRUE(requestsOf(mediaPath(u"tall.png"_s)).isEmpty());
    // The store was asked exactly once, with the step and the bare file name.
    EXPECT_EQ(installed.asked(), (QList<QPair<int, QString>>{{3, u"tall.png"_s}}));

    // The view settles at the content's height: the 400 px cap of the figure and the text.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The page's own measurement is fetched again at each turn, because the height may
            // still change once the picture has been laid out.
            const double measured = run(u"String(window._measureHeight())"_s).toDouble();
            return state->height() > 400 && std::abs(state->height() - measured) < 2;
        },
        20s));
    EXPECT_DOUBLE_EQ(view->implicitHeight(), state->height());
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

TEST_F(QuizHtmlWebViewTest, FetchesOneAddressOnceForTwoImagesAndMarksAFailureAfterTheRetry)
{
    scriptBoth("GET", mediaPath(u"shared.png"_s), answer(200, png(40, 40)));
    scriptBoth("GET", mediaPath(u"missing.png"_s), answer(404, QByteArray()));
    create(u"<img id='a' src='shared.png'><img id='b' src='shared.png'><img id='c' src='missing.png'>"_s);
    ASSERT_TRUE(ready());
    const int gen = state->loadGeneration();
    ASSERT_TRUE(hydratedGeneration(gen));
    // The two flags are strings, so "1" + "1" gives "11"; a flag not set would show up as
    // "undefined".
    EXPECT_EQ(
        run(u"document.getElementById('a').dataset.mediaReady + document.getElementById('b').dataset.mediaReady"_s),
        u"11"_s);
    // The shared address was fetched once: the retry asked only for what was still not ready.
    EXPECT_EQ(requestsTo(mediaPath(u"shared.png"_s)), 1);
    // The first attempt and one retry make two requests, and the failure is marked only after the
    // second.
    EXPECT_EQ(requestsTo(mediaPath(u"missing.png"_s)), 2);
    const QList<ReceivedRequest> misses = requestsOf(mediaPath(u"missing.png"_s));
    ASSERT_EQ(misses.size(), 2);
    EXPECT_EQ(misses.constFirst().cookie(StudyBackend::sessionCookie),
              misses.constLast().cookie(StudyBackend::sessionCookie));
    // Without this the comparison above would also hold for two missing cookies.
    EXPECT_FALSE(misses.constFirst().cookie(StudyBackend::sessionCookie).isEmpty());
    EXPECT_EQ(run(u"document.getElementById('c').dataset.mediaFailed + '|' + document.getElementById('c').alt"_s),
              u"1|Image unavailable"_s);
    // The retry belongs to the same hydration, so its end is reported once.
    EXPECT_EQ(hydrated->count(), 1);
}

TEST_F(QuizHtmlWebViewTest, SwapsToTheNextQuestionWithoutLoadingThePage)
{
    create(u"<p>First stem about the kidney.</p>"_s,
           {{u"highlights"_s, QVariantList{QVariantMap{{u"id"_s, 1}, {u"selected_text"_s, u"kidney"_s}}}}});
    ASSERT_TRUE(ready());
    ASSERT_EQ(finished->count(), 1);
    EXPECT_EQ(run(u"document.querySelector('mark').textContent"_s), u"kidney"_s);
    const int gen = state->loadGeneration();

    // Both properties are set without returning to the event loop, so they can be taken up
    // together.
    view->setProperty("html", u"<p>Second stem about the liver and the portal vein.</p>"_s);
    view->setProperty(
        "highlights",
        QVariantList{QVariantMap{{u"id"_s, 2}, {u"selected_text"_s, u"portal vein"_s}, {u"color"_s, u"Blue"_s}}});
    ASSERT_TRUE(waitUntil([&] { return state->loadGeneration() == gen + 1 && state->pageReady(); }));
    EXPECT_EQ(run(u"document.getElementById('content').textContent"_s),
              u"Second stem about the liver and the portal vein."_s);
    // The colour "Blue" becomes the class hl-blue, in lower case.
    EXPECT_EQ(run(u"document.querySelector('mark').className + ':' + document.querySelector('mark').textContent"_s),
              u"hl-blue:portal vein"_s);
    // Both inputs went in as one change: one swap, no load.
    EXPECT_EQ(state->loadGeneration(), gen + 1);
    EXPECT_EQ(finished->count(), 1);
}

TEST_F(QuizHtmlWebViewTest, ANextQuestionOfTheSameHeightKeepsItsMeasuredHeightAfterTheEstimateJump)
{
    create(u"<div style='height:300px'></div>"_s);
    ASSERT_TRUE(ready());
    // The block of 300 px settles at about 304, and this measured value is what the second
    // question has to return to.
    ASSERT_TRUE(waitUntil([&] { return std::abs(state->height() - 304) < 2; }));
    const double first = state->height();
    QList<double> seen;
    // Context object for the connection. It is declared after the list and so destroyed before it,
    // which ends the connection while the list still exists.
    QObject watcher;
    QObject::connect(state, &QuizHtmlWebViewState::heightChanged, &watcher, [&] { seen.append(state->height()); });
    // Hidden text makes the estimate the largest one; the page is exactly as tall as the first.
    const QString hidden =
        u"<div style='height:300px'></div><div style='display:none'>"_s + QString(3000, u'x') + u"</div>"_s;
    view->setProperty("html", hidden);
    // The height equals the first one before anything happens, so the two recorded changes are
    // required as well.
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 2 && state->height() == first; }));
    // Exactly two steps: up to the estimate of 520 and back to the measured height, with no value
    // in between.
    EXPECT_EQ(seen, (QList<double>{520, first}));
    EXPECT_EQ(finished->count(), 1);
}

TEST_F(QuizHtmlWebViewTest, AThemeChangeReloadsAndDropsTheRunningHydration)
{
    ScriptedAnswer slow = answer(200, png(30, 30));
    // The delay keeps the first hydration running long enough for the theme to change in the
    // middle of it.
    slow.delay = 1500ms;
    scriptBoth("GET", mediaPath(u"slow.png"_s), slow);
    create(u"<img src='slow.png'>"_s);
    ASSERT_TRUE(ready());
    const int first = state->loadGeneration();
    // The request has to be at the service before the theme changes, or there would be no running
    // hydration to drop.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(mediaPath(u"slow.png"_s)) == 1; }));

    view->setProperty("isDark", true);
    // A second pageFinished shows a real load, unlike the swap between questions.
    ASSERT_TRUE(waitUntil([&] { return finished->count() == 2 && state->pageReady(); }, 30s));
    EXPECT_EQ(run(u"document.documentElement.className"_s), u"dark"_s);
    const int second = state->loadGeneration();
    EXPECT_GT(second, first);
    ASSERT_TRUE(hydratedGeneration(second));
    EXPECT_EQ(run(u"document.querySelector('img').dataset.mediaReady"_s), u"1"_s);
    // The first hydration ended without a word once its answer came.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(mediaPath(u"slow.png"_s)) == 2; }));
    // A report from the dropped hydration would carry the first generation and fail here.
    for (const QList<QVariant> &args : std::as_const(*hydrated))
        EXPECT_EQ(args.at(0).toInt(), second);
}

TEST_F(QuizHtmlWebViewTest, ReloadsOnceAfterALoadError)
{
    create(u"<p>Stem</p>"_s);
    // Read before any wait, so the page cannot have become ready yet and the failure below counts
    // as one before readiness.
    const int gen = state->loadGeneration();
    // The engine reports a failed load before the page was ready: one reload, and no more.
    QMetaObject::invokeMethod(surface, "loadFailed", Q_ARG(QString, u"net error -2"_s));
    // Checked without waiting: the signal is delivered within the call, so the reload has already
    // raised the generation.
    EXPECT_EQ(state->loadGeneration(), gen + 1);
    QMetaObject::invokeMethod(surface, "loadFailed", Q_ARG(QString, u"net error -2"_s));
    // The second failure must not raise the generation again, or a page that keeps failing would
    // reload without end.
    EXPECT_EQ(state->loadGeneration(), gen + 1);
    ASSERT_TRUE(ready());
    EXPECT_EQ(run(u"document.getElementById('content').textContent"_s), u"Stem"_s);
}

TEST_F(QuizHtmlWebViewTest, CarriesTheSessionAsHttpOnlySecureCookieAndOpensNothingForForeignFrames)
{
    // Records each cookie that enters the web profile, from before the view is created.
    QList<QNetworkCookie> added;
    QObject watcher;
    QObject::connect(app->webProfile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, &watcher,
                     [&](const QNetworkCookie &cookie) { added.append(cookie); });
    scriptBoth("GET", u"/frame.html"_s, answer(200, "<p>service frame</p>"));
    create(u"<iframe src='https://other.example.org/ad'></iframe><iframe src='/frame.html'></iframe>"
           "<a id='mail' href='mailto:help@example.com'>mail</a>"_s);
    ASSERT_TRUE(ready());
    ASSERT_TRUE(waitUntil([&] { return requestsTo(u"/frame.html"_s) == 1; }, 20s));
    const QList<ReceivedRequest> frames = requestsOf(u"/frame.html"_s);
    const QList<QNetworkCookie> session = client->cookieJar().cookiesForUrl(QUrl(base() + u"/"_s));
    // Exactly one cookie in the jar, so the first one below is sure to be the session's.
    ASSERT_EQ(session.size(), 1);
    EXPECT_EQ(frames.constFirst().cookie(session.constFirst().name()), session.constFirst().value());
    // A script sees no cookie although the frame request carried it, which is what HttpOnly means.
    EXPECT_EQ(run(u"document.cookie"_s), QString());
    // The cookie store reports in its own time, so the arrival is waited for before the flags are
    // checked.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(added.begin(), added.end(),
                           [&](const QNetworkCookie &c) { return c.name() == session.constFirst().name(); });
    }));
    for (const QNetworkCookie &c : std::as_const(added)) {
        EXPECT_TRUE(c.isHttpOnly());
        EXPECT_TRUE(c.isSecure());
    }

    // A main-frame address the page may not open goes to the tap handler, then (false) to the system's browser.
    run(u"location.href = 'https://other.example.org/article'; ''"_s);
    ASSERT_TRUE(waitUntil([&] { return !launcher.urls().isEmpty(); }));
    // One tap only: the foreign frame in the page reached neither the handler nor the browser.
    EXPECT_EQ(handler.taps, QStringList{u"https://other.example.org/article"_s});
    ASSERT_EQ(launcher.urls().size(), 1);
    EXPECT_EQ(launcher.urls().constFirst().url, QUrl(u"https://other.example.org/article"_s));
    // A clicked link goes to the handler only; its false answer opens nothing.
    run(u"document.getElementById('mail').click(); ''"_s);
    ASSERT_TRUE(waitUntil([&] { return handler.taps.size() == 2; }));
    EXPECT_EQ(handler.taps.constLast(), u"mailto:help@example.com"_s);
    EXPECT_EQ(launcher.urls().size(), 1);
    // Neither address replaced the page, so the count of loads is still one.
    EXPECT_EQ(finished->count(), 1);
}
TEST_F(QuizHtmlWebViewTest, WheelOverThePageScrollsTheEnclosingColumnWithinItsBounds)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nFlickable { width: 400; height: 300; contentHeight: 1000 }", QUrl());
    std::unique_ptr<QQuickItem> flickable(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_TRUE(flickable);
    flickable->setParentItem(window.contentItem());
    QQuickItem *content = flickable->property("contentItem").value<QQuickItem *>();
    // Lives on the stack below a parent item. It is declared after the flickable and so destroyed
    // before it, which keeps the parent from deleting it.
    QQuickItem page(content);
    QuizHtmlWebViewState pageState;
    // The item gives the state its place in the tree, from which the enclosing Flickable is found.
    pageState.setItem(&page);
    pageState._onJsMessage(u"{\"type\":\"wheel\",\"dy\":120}"_s);
    EXPECT_DOUBLE_EQ(flickable->property("contentY").toDouble(), 120);
    pageState._onJsMessage(u"{\"type\":\"wheel\",\"dy\":-500}"_s);
    // From 120 a step of -500 would lead to -380, so the position stops at 0.
    EXPECT_DOUBLE_EQ(flickable->property("contentY").toDouble(), 0);
    pageState._onJsMessage(u"{\"type\":\"wheel\",\"dy\":100000}"_s);
    // The lower bound is the content's height less the visible height: 1000 - 300 = 700.
    EXPECT_DOUBLE_EQ(flickable->property("contentY").toDouble(), 700);
}
} // namespace
