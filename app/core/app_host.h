#pragma once

#include <QUrl>

class QQmlEngine;

// What the library's entry needs of the view that hosts it: the QML engine and a place for the root screen.
class AppHost {
public:
    virtual ~AppHost() = default;
    virtual QQmlEngine &engine() = 0;
    // Creates the component at url and makes it the content of the window. False when it could not be created.
    virtual bool setRoot(const QUrl &url) = 0;
};
