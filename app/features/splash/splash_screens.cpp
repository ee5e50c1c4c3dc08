#include "features/splash/splash_screens.h"

#include "core/ui/navigator.h"

QUrl splashScreenUrl()
{
    return Navigator::moduleUrl(QStringLiteral("features/splash/screens/SplashScreen.qml"));
}

void registerSplashScreens(Navigator &navigator)
{
    navigator.registerScreen(QStringLiteral("SplashScreen"), splashScreenUrl());
    navigator.registerScreen(QStringLiteral("StartupErrorScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/splash/screens/StartupErrorScreen.qml")));
}
