#include "features/home/home_screens.h"

#include "core/ui/navigator.h"
#include "features/home/widgets/offline_guide.h"

void registerHomeScreens(Navigator &navigator)
{
    navigator.registerScreen(QStringLiteral("MainShell"),
                             Navigator::moduleUrl(QStringLiteral("features/home/screens/MainShell.qml")));
    navigator.registerPopup(QString::fromLatin1(OfflineGuide::kPopup),
                            Navigator::moduleUrl(QStringLiteral("features/home/widgets/OfflineGuide.qml")));
}
