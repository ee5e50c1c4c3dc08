#include "features/home/home_screens.h"

#include "core/ui/navigator.h"
#include "features/home/services/whats_new_service.h"
#include "features/home/widgets/offline_guide.h"

void registerHomeScreens(Navigator &navigator)
{
    navigator.registerScreen(QStringLiteral("MainShell"),
                             Navigator::moduleUrl(QStringLiteral("features/home/screens/MainShell.qml")));
    navigator.registerPopup(QString::fromLatin1(OfflineGuide::kPopup),
                            Navigator::moduleUrl(QStringLiteral("features/home/widgets/OfflineGuide.qml")));
    navigator.registerPopup(QString::fromLatin1(WhatsNewService::kSheetPopup),
                            Navigator::moduleUrl(QStringLiteral("features/home/widgets/WhatsNewSheet.qml")));
    // The sheet with the notes of the version built, for the self-test.
    navigator.registerPreview(Navigator::moduleUrl(QStringLiteral("features/home/widgets/WhatsNewSheet.qml")),
                              {{QStringLiteral("version"), QStringLiteral("1.0.12")}});
}
