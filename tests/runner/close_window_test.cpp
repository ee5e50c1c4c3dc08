#include "app_delegate.h"
#include "fluxkit_view_controller.h"
#include "main_fluxkit_window.h"

#include "core/platform/platform_services.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

// Own binary: ending the program's event loop is the point of this test.
TEST(MainFluxkitWindowCloseTest, ClosingTheMainWindowEndsTheProgram)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    AppDelegate delegate(*app);
    PlatformServices services;
    MainFluxkitWindow window(services);
    window.awakeFromNib();
    QObject::connect(window.viewController(), &FluxkitViewController::firstFrameShown, &window,
                     [&window] { window.close(); });
    bool timedOut = false;
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(2);
    });
    safety.start(std::chrono::seconds(30));

    window.show();
    const int status = QCoreApplication::exec();

    EXPECT_FALSE(timedOut) << "the program did not end after its window closed";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(QFile::exists(MainFluxkitWindow::frameFilePath()));
}
