/*
 * Prepares one Qt application for the whole run and hands over to GoogleTest.
 */
#include "core/app_main.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtWebEngineQuick>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace TestEnvironment {
void install();
}

int main(int argc, char **argv)
{
    // A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium does not start as root with its sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // This attribute, the URL schemes and WebEngine must be set up before the application object
    // exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    App::registerUrlSchemes();
    QtWebEngineQuick::initialize();

    ::testing::InitGoogleMock(&argc, argv);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TorvaneTests"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    TestEnvironment::install();
    return RUN_ALL_TESTS();
}
