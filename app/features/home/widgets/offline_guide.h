#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class NavResult;

// Opens the guide to offline mode as a bottom sheet: `OfflineGuideSheet.show()` from QML, show(dialogs) from C++.
class OfflineGuideSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static QUrl url();
    // The sheet's wait; it completes when the sheet closes.
    Q_INVOKABLE NavResult *show();
};
