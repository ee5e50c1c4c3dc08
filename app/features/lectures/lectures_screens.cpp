/*
 * Registers the lecture player's QML file under its route name, so the navigator can open it by
 * that name.
 */
#include "features/lectures/lectures_screens.h"

#include "core/ui/navigator.h"

void registerLecturesScreens(Navigator &navigator)
{
    navigator.registerScreen(QStringLiteral("LecturePlayerScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/lectures/screens/LecturePlayerScreen.qml")));
}
