#include "features/auth/presentation/change_password_controller.h"

#include "core/auth/auth_controller.h"
#include "core/auth/session_manager.h"
#include "core/my_app.h"
#include "core/ui/navigator.h"
#include "core/util/spawn_detached.h"

ChangePasswordController::ChangePasswordController(QObject *parent)
    : SignInController(parent)
{
}

ChangePasswordController::ChangePasswordController(SignInServices services, QString givenEmail, QObject *parent)
    : SignInController(std::move(services), parent)
    , m_givenEmail(std::move(givenEmail))
    , m_email(m_givenEmail)
{
    watchSession();
}

void ChangePasswordController::appAttached()
{
    watchSession();
}

void ChangePasswordController::watchSession()
{
    disconnect(m_sessionWatch);
    // The lock follows the session: a sign-in or sign-out while the screen is open redraws it.
    if (m_services.session)
        m_sessionWatch =
            connect(m_services.session, &SessionManager::changed, this, &ChangePasswordController::changed);
}

void ChangePasswordController::setGivenEmail(const QString &email)
{
    if (m_givenEmail == email)
        return;
    m_givenEmail = email;
    m_email = email;
    Q_EMIT changed();
}

void ChangePasswordController::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT changed();
}

bool ChangePasswordController::emailLocked() const
{
    if (!m_givenEmail.isEmpty())
        return true;
    return m_services.session && !m_services.session->emailText().isEmpty();
}

void ChangePasswordController::start()
{
    if (m_services.auth)
        m_services.auth->clearChangeMessages();
    if (m_givenEmail.isEmpty() && m_services.session && !m_services.session->emailText().isEmpty())
        setEmail(m_services.session->emailText());
}

void ChangePasswordController::submit(const QString &current, const QString &newPassword, const QString &confirm)
{
    if (m_services.auth && m_services.auth->changing())
        return;
    spawnDetached([](QCoro::Task<bool> t) -> QCoro::Task<> { co_await std::move(t); }(_submit(
                                              QPointer<ChangePasswordController>(this), current, newPassword, confirm)),
                  QStringLiteral("change password"));
}

void ChangePasswordController::back()
{
    if (m_services.navigator)
        m_services.navigator->pop();
}

QCoro::Task<bool> ChangePasswordController::changePassword(QString current, QString newPassword, QString confirm)
{
    return _submit(QPointer<ChangePasswordController>(this), std::move(current), std::move(newPassword),
                   std::move(confirm));
}

QCoro::Task<bool> ChangePasswordController::_submit(QPointer<ChangePasswordController> self, QString current,
                                                    QString newPassword, QString confirm)
{
    if (!self || !self->m_services.auth)
        co_return false;
    const bool ok =
        co_await self->m_services.auth->changePassword(confirm, current, self->m_email.trimmed(), newPassword);
    if (ok && self)
        Q_EMIT self->passwordsCleared();
    co_return ok;
}
