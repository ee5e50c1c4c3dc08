#include "app_delegate.h"
#include "fluxkit_view_controller.h"
#include "main_fluxkit_window.h"
#include "self_test.h"
#include "single_instance.h"

#include "core/app_main.h"
#include "core/platform/platform_services.h"
#include "core/storage/app_paths.h"
#include "core/util/exit_work.h"
#include "core/util/log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtWebEngineQuick>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    bool selfTest = false;
    // The start-up benchmark: quit once the first screen has been drawn.
    bool exitAtFirstFrame = false;
    for (int i = 1; i < argc; ++i) {
        selfTest = selfTest || std::strcmp(argv[i], "--self-test") == 0;
        exitAtFirstFrame = exitAtFirstFrame || std::strcmp(argv[i], "--exit-at-first-frame") == 0;
    }
    if (selfTest && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium's sandbox cannot start as root (tests and CI run so); users are never root and keep it.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // One copy per data folder, settled before anything heavy: a later start hands over to the running copy.
    SingleInstance instance(AppPaths::root());
    const SingleInstance::Claim claim = instance.claim();
    if (claim == SingleInstance::Claim::Taken) {
        if (selfTest) {
            std::fputs("[SELFTEST] another copy of the program runs with this data folder\n", stderr);
            return 1;
        }
        if (instance.handOver())
            return 0;
        logLine("INSTANCE", QStringLiteral("another copy holds the data folder and did not answer"));
        return 1;
    }

    // Before the application object exists: the web view's shared GL context, the custom URL scheme and the
    // web engine itself.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    App::registerUrlSchemes();
    QtWebEngineQuick::initialize();

    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Torvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvetic"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("halvetic.com"));
    QCoreApplication::setApplicationVersion(App::versionText());
    QGuiApplication::setDesktopFileName(QStringLiteral("torvane"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    if (claim == SingleInstance::Claim::First)
        instance.listen();

    AppDelegate delegate(app);
    MainFluxkitWindow window(PlatformServices::instance());
    window.awakeFromNib();
    // Requests are delivered by the event loop, which starts after this: none is lost before the window exists.
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, &MainFluxkitWindow::bringToFront);

    if (selfTest)
        return SelfTest::run(window);

    if (exitAtFirstFrame) {
        // The benchmark stops its clock at this line, so the teardown after it is not measured.
        QObject::connect(
            window.viewController(), &FluxkitViewController::firstFrameShown, &app,
            [] {
                std::fputs("[BENCH] first frame\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    }
    window.show();
    const int code = QCoreApplication::exec();
    // Writes started while the window closed (the quiz clock's last checkpoint) end first, within a bound.
    ExitWork::drain(std::chrono::seconds(3));
    return code;
}
