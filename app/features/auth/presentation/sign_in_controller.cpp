#include "features/auth/presentation/sign_in_controller.h"

SignInController::SignInController(QObject *parent)
    : QObject(parent)
{
}

SignInController::SignInController(SignInServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

void SignInController::setApp(MyApp *app)
{
    if (m_app == app)
        return;
    m_app = app;
    if (app) {
        m_services = app->signInServices();
        appAttached();
    }
    Q_EMIT appChanged();
}
