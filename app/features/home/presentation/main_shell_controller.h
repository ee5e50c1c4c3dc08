#pragma once

#include "core/my_app.h"
#include "features/auth/presentation/sign_in_services.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// The shell's watch on the session: whenever the session manager notifies while nobody is signed in, a dialog that
// only its button closes says why, and then the login screen replaces the whole stack.
class MainShellController : public QObject {
    Q_OBJECT
    Q_PROPERTY(MyApp *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    QML_ELEMENT

public:
    explicit MainShellController(QObject *parent = nullptr);
    MainShellController(SignInServices services, QObject *parent = nullptr);

    MyApp *app() const { return m_app; }
    void setApp(MyApp *app);
    QString email() const;

    // After the shell's first frame: starts listening to the session manager.
    Q_INVOKABLE void start();

    // The dialog's title and text for a status other than signed in.
    static QString endTitle(int status);
    static QString endMessage(int status);

Q_SIGNALS:
    void appChanged();
    void changed();

private:
    void _onSession();
    static QCoro::Task<> _showSessionEnded(QPointer<MainShellController> self, int status);

    QPointer<MyApp> m_app;
    SignInServices m_services;
    QMetaObject::Connection m_watch;
};
