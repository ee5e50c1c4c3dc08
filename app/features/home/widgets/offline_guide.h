#pragma once

#include <QCoroTask>

class DialogHost;
class Navigator;

// The sheet that explains offline mode, opened from the bank list's row "How downloading works".
// TODO(the bank download issue): the guide's sections; until then the sheet holds its title and a close button.
class OfflineGuide {
public:
    // The navigator's name of the sheet's content.
    static constexpr char kPopup[] = "OfflineGuide";

    // Opens the sheet; completes when it has closed.
    static QCoro::Task<> show(DialogHost *dialogs, Navigator *navigator);
};
