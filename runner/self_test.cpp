#include "self_test.h"

#include "fluxkit_view_controller.h"
#include "main_fluxkit_window.h"

#include "core/app_main.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {
QStringList g_problems;
QtMessageHandler g_previous = nullptr;

bool isQmlMessage(const QMessageLogContext &context, const QString &text)
{
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    return category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js")) ||
           category.startsWith(QLatin1String("qt.qml")) || text.contains(QLatin1String(".qml:"));
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg && isQmlMessage(context, text))
        g_problems.append(text);
    if (g_previous)
        g_previous(type, context, text);
}
} // namespace

namespace SelfTest {
int run(MainFluxkitWindow &window)
{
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
        // Give bindings and deferred loads a moment to report before judging.
        QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(0); });
    });
    QTimer::singleShot(20000, qApp, [] {
        g_problems.append(QStringLiteral("the root screen was not shown within 20 s"));
        QCoreApplication::exit(1);
    });

    window.show();
    QCoreApplication::exec();
    qInstallMessageHandler(g_previous);

    if (!controller->rootItem())
        g_problems.append(QStringLiteral("the root screen was not created"));
    if (!rootShown && g_problems.isEmpty())
        g_problems.append(QStringLiteral("no frame was drawn"));
    for (const QString &p : std::as_const(g_problems))
        std::fprintf(stderr, "[SELFTEST] %s\n", qPrintable(p));
    if (!g_problems.isEmpty())
        return 1;
    std::fprintf(stdout, "[SELFTEST] ok: root created, first frame shown, no QML warnings\n");
    return 0;
}
} // namespace SelfTest
