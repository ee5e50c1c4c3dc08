#pragma once

#include "core/ui/screen_controller.h"

#include <QMetaObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// The shell's watch on the session: whenever the session manager notifies while nobody is signed in, a dialog that
// only its button closes says why, and then the login screen replaces the whole stack.
class MainShellController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY changed)
    QML_ELEMENT

public:
    explicit MainShellController(QObject *parent = nullptr);
    explicit MainShellController(AppServices services, QObject *parent = nullptr);

    QString email() const;

    // The dialog's title and text for a status other than signed in.
    static QString endTitle(int status);
    static QString endMessage(int status);

    // Shows tab index (0..4) of the live shell; nothing when no shell is shown.
    static void switchTab(int index);

Q_SIGNALS:
    void changed();

private:
    // After the shell's first frame: starts listening to the session manager.
    void onStart() override;
    void _onSession();
    static QCoro::Task<> _showSessionEnded(ScreenRun<MainShellController> self, int status);

    QMetaObject::Connection m_watch;
};
