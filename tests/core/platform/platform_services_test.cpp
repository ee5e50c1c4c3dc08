#include "core/platform/platform_services.h"
#include "core/platform/plugin_registry.h"

#include <gtest/gtest.h>

TEST(PlatformServicesTest, StorageChannelHasNoHandlerSoCallersGoOnWithoutAnswer)
{
    PlatformServices services;
    const auto answer = services.invokeMethod(QString::fromLatin1(kStorageChannelName), QStringLiteral("freeBytes"),
                                              {{QStringLiteral("path"), QStringLiteral("/tmp")}});
    EXPECT_FALSE(answer.has_value());
}

TEST(PlatformServicesTest, InstalledHandlerAnswersAndResetRemovesIt)
{
    PlatformServices services;
    services.setMethodHandler(QStringLiteral("demo"), [](const QString &method, const QVariantMap &) {
        return QVariant(method + QStringLiteral("!"));
    });
    EXPECT_EQ(services.invokeMethod(QStringLiteral("demo"), QStringLiteral("ping")).value().toString(),
              QStringLiteral("ping!"));
    services.reset();
    EXPECT_FALSE(services.invokeMethod(QStringLiteral("demo"), QStringLiteral("ping")).has_value());
}
