#pragma once

#include <QUrl>

class Navigator;

// The first screens: the splash and the blocking start-up error.
void registerSplashScreens(Navigator &navigator);

// The splash screen's address: the first screen of every start.
QUrl splashScreenUrl();
