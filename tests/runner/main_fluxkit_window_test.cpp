#include "fluxkit_view_controller.h"
#include "main_fluxkit_window.h"
#include "register_generated_plugins.h"
#include "self_test.h"

#include "core/config/build_info.h"
#include "core/platform/platform_services.h"

#include "support/wait_for.h"

#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
const QStringList kPluginOrder{
    QStringLiteral("AudioSessionPlugin"), QStringLiteral("ConnectivityPlugin"), QStringLiteral("CipherRoutinesPlugin"),
    QStringLiteral("DeviceInfoPlugin"),   QStringLiteral("SecureStorePlugin"),  QStringLiteral("AudioPlayerPlugin"),
    QStringLiteral("LocalAuthPlugin"),    QStringLiteral("PackageInfoPlugin"),  QStringLiteral("CrashReportingPlugin"),
    QStringLiteral("SqlitePlugin"),       QStringLiteral("SqlCipherPlugin"),    QStringLiteral("UrlLauncherPlugin"),
    QStringLiteral("VideoPlayerPlugin"),  QStringLiteral("WakeLockPlugin"),     QStringLiteral("WebViewPlugin"),
};

TEST(MainFluxkitWindowTest, PluginsAreRegisteredInOrderBeforeTheEntryAndTheFirstFrame)
{
    PlatformServices services;
    MainFluxkitWindow window(services);
    window.awakeFromNib();
    FluxkitViewController *controller = window.viewController();

    EXPECT_EQ(generatedPluginNames(), kPluginOrder);
    EXPECT_EQ(controller->registeredPlugins(), kPluginOrder);
    EXPECT_FALSE(controller->entryStarted());
    // The plug-ins installed working services, not placeholders.
    ASSERT_NE(services.appInfo(), nullptr);
    EXPECT_EQ(services.appInfo()->version(), BuildInfo::version());
    EXPECT_EQ(services.appInfo()->osName(), QStringLiteral("linux"));
    ASSERT_NE(services.connectivity(), nullptr);
    EXPECT_FALSE(services.connectivity()->currentTypes().isEmpty());
    EXPECT_NE(services.localAuthenticator(), nullptr);
    EXPECT_NE(services.crashReporter(), nullptr);
    EXPECT_NE(services.urlLauncher(), nullptr);
    EXPECT_NE(services.clipboard(), nullptr);
    EXPECT_NE(services.wakeLock(), nullptr);
    EXPECT_NE(services.deviceInfo(), nullptr);
    EXPECT_NE(services.audioSession(), nullptr);
    EXPECT_FALSE(services.invokeMethod(QString::fromLatin1(kStorageChannelName), QStringLiteral("freeBytes")));

    window.show();
    ASSERT_TRUE(
        waitUntil([&] { return controller->events().contains(QStringLiteral("frame")); }, std::chrono::seconds(30)));
    const QStringList events = controller->events();
    qsizetype lastPlugin = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].startsWith(QLatin1String("plugin:")))
            lastPlugin = i;
    }
    EXPECT_EQ(lastPlugin, kPluginOrder.size() - 1) << events.join(u' ').toStdString();
    EXPECT_EQ(events.mid(lastPlugin + 1),
              (QStringList{QStringLiteral("entry"), QStringLiteral("root"), QStringLiteral("frame")}));
}

TEST(MainFluxkitWindowTest, FrameIsKeptAcrossARestart)
{
    // Closing the only window must not post a quit that would end a later wait in this process.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    PlatformServices services;
    const QRect frame(40, 30, 1000, 700);
    {
        MainFluxkitWindow first(services);
        first.awakeFromNib();
        first.setGeometry(frame);
        first.show();
        ASSERT_TRUE(waitUntil([&] { return first.isExposed(); }));
        first.close();
    }
    MainFluxkitWindow second(services);
    second.awakeFromNib();
    EXPECT_EQ(second.geometry(), frame);
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

TEST(SelfTestTest, FailsWhenTheRootWarns)
{
    PlatformServices services;
    MainFluxkitWindow window(services);
    window.awakeFromNib();
    FluxkitViewController *controller = window.viewController();
    // Queued after the library's entry, so this root replaces the library's own once the self-test runs.
    QTimer::singleShot(0, controller, [controller] {
        controller->setRoot(QUrl::fromLocalFile(QStringLiteral(TORVANE_TEST_QML_DIR "/WarningRoot.qml")));
    });
    EXPECT_EQ(SelfTest::run(window), 1);
}
} // namespace
