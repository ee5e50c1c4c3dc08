#include "features/home/widgets/offline_guide.h"

#include "core/my_app.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"

QUrl OfflineGuideSheet::url()
{
    return Navigator::moduleUrl(QStringLiteral("features/home/widgets/OfflineGuide.qml"));
}

NavResult *OfflineGuideSheet::show()
{
    MyApp *app = MyApp::instance();
    if (!app || !app->dialogs())
        return nullptr;
    return app->dialogs()->showSheet(url());
}
