#include "core/ui/core_screens.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "features/auth/auth_screens.h"
#include "features/home/home_screens.h"
#include "features/lectures/lectures_screens.h"
#include "features/qbank/presentation/quiz_route.h"
#include "features/qbank/qbank_screens.h"
#include "features/splash/splash_screens.h"

#include <QFile>
#include <QObject>
#include <QVariant>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Stands in for the root's stack view and writes down how it was asked to move.
class RecordingView : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void pushScreen(const QVariant &url, const QVariant &, const QVariant &ownTransition)
    {
        calls.append(u"push "_s + url.toUrl().fileName() + (ownTransition.toBool() ? u" own"_s : u""_s));
    }
    Q_INVOKABLE void popScreen(const QVariant &ownTransition)
    {
        calls.append(u"pop"_s + (ownTransition.toBool() ? u" own"_s : u""_s));
    }
    Q_INVOKABLE void replaceTop(const QVariant &url, const QVariant &)
    {
        calls.append(u"replace "_s + url.toUrl().fileName());
    }
    Q_INVOKABLE void replaceAllScreens(const QVariant &url, const QVariant &)
    {
        calls.append(u"replaceAll "_s + url.toUrl().fileName());
    }

    QStringList calls;
};

void registerAll(Navigator &navigator)
{
    registerCoreScreens(navigator);
    registerSplashScreens(navigator);
    registerAuthScreens(navigator);
    registerHomeScreens(navigator);
    registerLecturesScreens(navigator);
    registerQbankScreens(navigator);
}

TEST(ScreenRegistrationTest, EveryRegisteredScreenIsAFileOfTheModule)
{
    DialogHost dialogs;
    Navigator navigator(&dialogs);
    registerAll(navigator);
    const QStringList expected{u"BiometricUnlockScreen"_s,
                               u"BlockHistoryScreen"_s,
                               u"BlockSetupScreen"_s,
                               u"BlockSummaryScreen"_s,
                               u"ChangePasswordScreen"_s,
                               u"InAppBrowserScreen"_s,
                               u"LecturePlayerScreen"_s,
                               u"LoginScreen"_s,
                               u"MainShell"_s,
                               u"QbankBookmarksScreen"_s,
                               u"QuizRoute"_s,
                               u"QuizScreen"_s,
                               u"SplashScreen"_s,
                               u"StartupErrorScreen"_s};
    QStringList names = navigator.registeredScreens();
    names.sort();
    EXPECT_EQ(names, expected);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QUrl url = navigator.screenUrl(name);
        EXPECT_EQ(url.scheme(), u"qrc"_s);
        EXPECT_TRUE(QFile::exists(u':' + url.path())) << qPrintable(url.toString());
        EXPECT_EQ(navigator.runsOwnTransition(name), name == quizRouteName());
    }
    EXPECT_EQ(navigator.screenUrl(quizRouteName()), quizRouteUrl());
    QStringList popups = navigator.registeredPopups();
    popups.sort();
    EXPECT_EQ(popups, (QStringList{u"OfflineGuide"_s, u"ResetQbankDialog"_s, u"WhatsNewSheet"_s}));
    for (const QString &name : popups)
        EXPECT_TRUE(QFile::exists(u':' + navigator.popupUrl(name).path())) << qPrintable(name);
}

TEST(ScreenRegistrationTest, ThePageThatRunsItsOwnTransitionIsPushedAndPoppedAsSuch)
{
    DialogHost dialogs;
    Navigator navigator(&dialogs);
    registerAll(navigator);
    RecordingView view;
    navigator.replaceAll(u"MainShell"_s);
    navigator.attachView(&view);
    navigator.push(quizRouteName());
    navigator.push(u"QuizScreen"_s);
    navigator.pop();
    navigator.pop();
    navigator.replace(u"LoginScreen"_s);
    EXPECT_EQ(view.calls,
              (QStringList{u"replaceAll MainShell.qml"_s, u"push QuizRoute.qml own"_s, u"push QuizScreen.qml"_s,
                           u"pop"_s, u"pop own"_s, u"replace LoginScreen.qml"_s}));
}
} // namespace

#include "screen_registration_test.moc"
