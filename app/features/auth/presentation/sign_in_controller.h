#pragma once

#include "core/my_app.h"
#include "features/auth/presentation/sign_in_services.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Base of the splash, sign-in, unlock, change-password and shell controllers: a screen sets `app` and the controller
// takes its services from the application root; tests construct it with their own services instead.
class SignInController : public QObject {
    Q_OBJECT
    Q_PROPERTY(MyApp *app READ app WRITE setApp NOTIFY appChanged)
    QML_ANONYMOUS

public:
    explicit SignInController(QObject *parent = nullptr);
    SignInController(SignInServices services, QObject *parent = nullptr);

    MyApp *app() const { return m_app; }
    void setApp(MyApp *app);

Q_SIGNALS:
    void appChanged();

protected:
    // Runs after the services were taken from a new application root, before appChanged.
    virtual void appAttached() {}

    QPointer<MyApp> m_app;
    SignInServices m_services;
};
