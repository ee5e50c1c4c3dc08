#include "features/qbank/qbank_screens.h"

#include "core/ui/navigator.h"
#include "features/qbank/presentation/quiz_route.h"

void registerQbankScreens(Navigator &navigator)
{
    navigator.registerScreen(QStringLiteral("QuizScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/qbank/screens/QuizScreen.qml")));
    navigator.registerScreen(QStringLiteral("BlockHistoryScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/qbank/screens/BlockHistoryScreen.qml")));
    // The quiz route slides in and out by itself.
    ScreenOptions route;
    route.runsOwnTransition = true;
    navigator.registerScreen(quizRouteName(), quizRouteUrl(), route);
    navigator.registerScreen(QStringLiteral("BlockSetupScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/qbank/screens/BlockSetupScreen.qml")));
    navigator.registerScreen(QStringLiteral("QbankBookmarksScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/qbank/screens/QbankBookmarksScreen.qml")));
    navigator.registerPopup(QStringLiteral("ResetQbankDialog"),
                            Navigator::moduleUrl(QStringLiteral("features/qbank/widgets/ResetQbankDialog.qml")));
}
