#include "features/home/presentation/main_shell_controller.h"

#include "core/auth/session_manager.h"
#include "core/my_app.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/util/spawn_detached.h"

MainShellController::MainShellController(QObject *parent)
    : SignInController(parent)
{
    connect(this, &SignInController::appChanged, this, &MainShellController::changed);
}

MainShellController::MainShellController(SignInServices services, QObject *parent)
    : SignInController(std::move(services), parent)
{
    connect(this, &SignInController::appChanged, this, &MainShellController::changed);
}

QString MainShellController::email() const
{
    return m_services.session ? m_services.session->emailText() : QString();
}

void MainShellController::start()
{
    if (m_watch || !m_services.session)
        return;
    m_watch = connect(m_services.session, &SessionManager::changed, this, &MainShellController::_onSession);
}

QString MainShellController::endTitle(int status)
{
    switch (static_cast<AuthStatus>(status)) {
    case AuthStatus::kicked:
        return QStringLiteral("Signed out");
    case AuthStatus::suspended:
        return QStringLiteral("Account unavailable");
    default:
        return QStringLiteral("Session ended");
    }
}

QString MainShellController::endMessage(int status)
{
    switch (static_cast<AuthStatus>(status)) {
    case AuthStatus::kicked:
        return QStringLiteral(
            "Your account was used to sign in on another device. Only one active session is allowed at a time.");
    case AuthStatus::suspended:
        return QStringLiteral("Your account is currently suspended or restricted. Contact support for help.");
    default:
        return QStringLiteral("Please sign in again to continue.");
    }
}

void MainShellController::_onSession()
{
    Q_EMIT changed();
    const AuthStatus status = m_services.session->status();
    if (status == AuthStatus::signedIn)
        return;
    spawnDetached(_showSessionEnded(QPointer<MainShellController>(this), static_cast<int>(status)),
                  QStringLiteral("session end"));
}

QCoro::Task<> MainShellController::_showSessionEnded(QPointer<MainShellController> self, int status)
{
    if (!self || !self->m_services.dialogs)
        co_return;
    DialogRequest dialog;
    dialog.title = endTitle(status);
    dialog.text = endMessage(status);
    dialog.buttons = {QStringLiteral("OK")};
    dialog.accentButton = 0;
    dialog.dismissible = false;
    Navigator *navigator = self->m_services.navigator;
    const std::optional<int> pressed = co_await self->m_services.dialogs->alert(std::move(dialog));
    // Only "OK" closes it; no answer means a replacement of the stack closed it and removed the shell with it.
    if (!pressed || !self || !navigator)
        co_return;
    navigator->replaceAll(QStringLiteral("LoginScreen"));
}
