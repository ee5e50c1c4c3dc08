#pragma once

#include <QObject>

class QGuiApplication;

// The application's delegate: the program ends when its last window closes.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QGuiApplication &app);

    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Restorable window state has no Linux counterpart: the main window keeps its own frame instead.
};
