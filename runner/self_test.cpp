/*
 * Runs the interface once and turns what went wrong into lines on stderr and an exit code. The run
 * installs a message handler, shows the window and enters the event loop. The first frame starts a
 * preview of the screens, then a page in the web view, and the end of that page ends the loop.
 * Steps add their failures to the shared list g_problems, and the run succeeds only if that list
 * is empty at the end.
 */
#include "self_test.h"

#include "fluxkit_view_controller.h"
#include "main_fluxkit_window.h"

#include "core/app_main.h"
#include "core/ui/web/web_surface.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

namespace {
// Global because a Qt message handler is a plain function and carries no data of its own.
QStringList g_problems;
QtMessageHandler g_previous = nullptr;
constexpr int kWebPageLimitMs = 15000;

bool isQmlMessage(const QMessageLogContext &context, const QString &text)
{
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    // The text is searched as well, since a message under another category may still name its
    // place, as in "Main.qml:12:".
    return category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js")) ||
           category.startsWith(QLatin1String("qt.qml")) || text.contains(QLatin1String(".qml:"));
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Warnings and anything graver count as problems; debug and info output, such as console.log,
    // does not.
    if (type != QtDebugMsg && type != QtInfoMsg && isQmlMessage(context, text))
        g_problems.append(text);
    // Passed on in either case, so the usual log output stays complete.
    if (g_previous)
        g_previous(type, context, text);
}
// One page in the application's web view, beside the screens: it sets a cookie meant to last a day, which the
// off-the-record profile must keep in memory only. Calls done once the page finished, failed or took too long.
void checkWebView(FluxkitViewController *controller, const std::function<void()> &done)
{
    QQmlComponent component(&controller->engine(), QUrl(QStringLiteral("qrc:/Torvane/core/ui/web/AppWebView.qml")),
                            QQmlComponent::PreferSynchronous);
    auto *view = qobject_cast<QQuickItem *>(component.create());
    // A view that was not created and a surface property of another type both give null here, so
    // one branch handles both.
    auto *surface = view ? qobject_cast<WebSurface *>(view->property("surface").value<QObject *>()) : nullptr;
    if (!surface) {
        g_problems.append(u"AppWebView: " + component.errorString());
        delete view;
        done();
        return;
    }
    // The two parents do different jobs: the QObject parent owns the view and deletes it, the
    // parent item places it in the scene.
    view->setParent(controller->rootItem());
    view->setParentItem(controller->rootItem());
    view->setSize(QSizeF(320, 240));
    // Three outcomes compete: a page that finishes after 2 s still has its timer fire at 15 s. The
    // flag lets only the first one call done, and it is shared because the lambdas outlive this
    // function.
    auto finished = std::make_shared<bool>(false);
    auto finish = [finished, done](const QString &problem) {
        if (*finished)
            return;
        *finished = true;
        if (!problem.isEmpty())
            g_problems.append(problem);
        done();
    };
    QObject::connect(surface, &WebSurface::pageFinished, view, [finish] { finish(QString()); });
    QObject::connect(surface, &WebSurface::loadFailed, view,
                     [finish](const QString &why) { finish(u"the web view's page failed: " + why); });
    QTimer::singleShot(kWebPageLimitMs, view,
                       [finish] { finish(QStringLiteral("the web view's page did not finish")); });
    // Loaded after the signals are connected, so no outcome is missed. The page's text is passed
    // in directly; the address only gives it the https origin that a secure cookie needs, and
    // .invalid is a reserved domain that never resolves.
    surface->loadHtml(QStringLiteral("<p>self-test</p><script>document.cookie = 'selftest=1; max-age=86400; secure';"
                                     "</script>"),
                      QUrl(QStringLiteral("https://selftest.invalid/")));
}
} // namespace

namespace SelfTest {
int run(MainFluxkitWindow &window)
{
    // Installed before the window is shown, so warnings from the first loading are caught too.
    g_previous = qInstallMessageHandler(handler);
    FluxkitViewController *controller = window.viewController();
    QObject::connect(controller, &FluxkitViewController::qmlWarning, controller,
                     [](const QString &text) { g_problems.append(text); });

    bool rootShown = false;
    QObject::connect(controller, &FluxkitViewController::firstFrameShown, controller, [&rootShown, controller] {
        rootShown = true;
        if (QLocale().name() != QLatin1String("en_US"))
            g_problems.append(QStringLiteral("the default locale is %1, not en_US").arg(QLocale().name()));
        // Every screen once, without starting its work, beside the real one.
        QStringList failures;
        App::previewScreens(controller->engine(), controller->rootItem(), &failures);
        g_problems.append(failures);
        checkWebView(controller, [] {
            // Give bindings and deferred loads a moment to report before judging.
            QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(0); });
        });
    });
    QTimer::singleShot(20000, qApp, [] {
        g_problems.append(QStringLiteral("the root screen was not shown within 20 s"));
        QCoreApplication::exit(1);
    });

    window.show();
    // The loop's own exit code is not used; the verdict comes from g_problems, to which the
    // timeout also adds its line.
    QCoreApplication::exec();
    qInstallMessageHandler(g_previous);

    if (!controller->rootItem())
        g_problems.append(QStringLiteral("the root screen was not created"));
    // Added only when nothing else was reported, for a loop that ended early without a frame;
    // after a timeout the list already holds the reason.
    if (!rootShown && g_problems.isEmpty())
        g_problems.append(QStringLiteral("no frame was drawn"));
    for (const QString &p : std::as_const(g_problems))
        std::fprintf(stderr, "[SELFTEST] %s\n", qPrintable(p));
    if (!g_problems.isEmpty())
        return 1;
    std::fprintf(stdout, "[SELFTEST] ok: root created, first frame shown, a web page loaded, no QML warnings\n");
    return 0;
}
} // namespace SelfTest
