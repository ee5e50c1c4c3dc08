#include "features/home/presentation/main_shell_controller.h"

#include "core/auth/session_manager.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"

MainShellController::MainShellController(QObject *parent)
    : ScreenController(parent)
{
    connect(this, &ScreenController::appChanged, this, &MainShellController::changed);
}

MainShellController::MainShellController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
    connect(this, &ScreenController::appChanged, this, &MainShellController::changed);
}

QString MainShellController::email() const
{
    const SessionManager *session = services().session;
    return session ? session->emailText() : QString();
}

void MainShellController::onStart()
{
    SessionManager *session = services().session;
    if (m_watch || !session)
        return;
    m_watch = connect(session, &SessionManager::changed, this, &MainShellController::_onSession);
}

void MainShellController::switchTab(int) {}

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
    const AuthStatus status = services().session->status();
    if (status == AuthStatus::signedIn)
        return;
    launch(QStringLiteral("session end"), {.showsLoading = false}, &MainShellController::_showSessionEnded,
           static_cast<int>(status));
}

QCoro::Task<> MainShellController::_showSessionEnded(ScreenRun<MainShellController> self, int status)
{
    DialogHost *dialogs = self->services().dialogs;
    if (!dialogs)
        co_return;
    DialogRequest dialog;
    dialog.title = endTitle(status);
    dialog.text = endMessage(status);
    dialog.buttons = {QStringLiteral("OK")};
    dialog.accentButton = 0;
    dialog.dismissible = false;
    Navigator *navigator = self->services().navigator;
    const std::optional<int> pressed = co_await dialogs->alert(std::move(dialog));
    // Only "OK" closes it; no answer means a replacement of the stack closed it and removed the shell with it.
    if (!pressed || !self || !navigator)
        co_return;
    navigator->replaceAll(QStringLiteral("LoginScreen"));
}
