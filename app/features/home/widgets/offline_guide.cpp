/*
 * Opens the offline guide as a sheet through the dialog host and waits for its result; without a
 * host or navigator it ends at once.
 */
#include "features/home/widgets/offline_guide.h"

#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"

#include <QPointer>

QCoro::Task<> OfflineGuide::show(DialogHost *dialogs, Navigator *navigator)
{
    if (!dialogs || !navigator)
        co_return;
    const QUrl content = navigator->popupUrl(QString::fromLatin1(kPopup));
    QPointer<NavResult> shown = dialogs->showSheet(content);
    co_await NavResult::wait(shown);
}
