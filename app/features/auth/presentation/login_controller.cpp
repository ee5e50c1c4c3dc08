#include "features/auth/presentation/login_controller.h"

#include "core/auth/auth_controller.h"
#include "core/auth/biometric_service.h"
#include "core/my_app.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/util/log.h"
#include "core/util/spawn_detached.h"

#include <exception>

LoginController::LoginController(QObject *parent)
    : SignInController(parent)
{
}

LoginController::LoginController(SignInServices services, QObject *parent)
    : SignInController(std::move(services), parent)
{
}

void LoginController::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void LoginController::passwordEdited(const QString &text)
{
    if (!m_prefilledPassword) {
        m_typedPassword = text;
        return;
    }
    QString typed = text;
    typed.remove(QChar(0x2022));
    m_prefilledPassword.reset();
    m_typedPassword = typed;
    Q_EMIT passwordPrefilledChanged();
    Q_EMIT obscureChanged();
    Q_EMIT passwordFieldReset(typed);
}

void LoginController::toggleObscure()
{
    m_obscure = !m_obscure;
    Q_EMIT obscureChanged();
}

void LoginController::start()
{
    if (m_started)
        return;
    m_started = true;
    spawnDetached(_prefill(QPointer<LoginController>(this)), QStringLiteral("login prefill"));
}

void LoginController::login()
{
    if (m_services.auth && m_services.auth->loading())
        return;
    spawnDetached(_handleLogin(QPointer<LoginController>(this)), QStringLiteral("login"));
}

void LoginController::openChangePassword()
{
    if (!m_services.navigator)
        return;
    QVariantMap properties;
    const QString email = m_email.trimmed();
    if (!email.isEmpty())
        properties.insert(QStringLiteral("email"), email);
    m_services.navigator->push(QStringLiteral("ChangePasswordScreen"), properties);
}

void LoginController::openGetAccess()
{
    const QUrl &signup = m_services.signupUrl;
    if (!m_services.navigator || !signup.isValid() || signup.isRelative()) {
        logLine("AUTH", QStringLiteral("the sign-up page could not be opened"));
        return;
    }
    m_services.navigator->push(QStringLiteral("InAppBrowserScreen"), {{QStringLiteral("url"), signup}});
}

QCoro::Task<> LoginController::prefill()
{
    return _prefill(QPointer<LoginController>(this));
}

QCoro::Task<> LoginController::handleLogin()
{
    return _handleLogin(QPointer<LoginController>(this));
}

QCoro::Task<> LoginController::maybeOfferBiometric()
{
    return _maybeOfferBiometric(m_services);
}

QCoro::Task<> LoginController::_prefill(QPointer<LoginController> self)
{
    if (!self || !self->m_services.auth)
        co_return;
    const AuthController::Prefill stored = co_await self->m_services.auth->loadPrefillCredentials();
    if (!self)
        co_return;
    if (stored.email)
        self->setEmail(*stored.email);
    if (stored.password && !stored.password->isEmpty()) {
        self->m_prefilledPassword = stored.password;
        self->m_typedPassword.clear();
        Q_EMIT self->passwordPrefilledChanged();
        Q_EMIT self->obscureChanged();
        Q_EMIT self->passwordFieldReset(prefillMask);
    }
}

QCoro::Task<> LoginController::_handleLogin(QPointer<LoginController> self)
{
    if (!self || !self->m_services.auth)
        co_return;
    const QString email = self->m_email.trimmed();
    const QString password = self->m_prefilledPassword.value_or(self->m_typedPassword);
    const bool signedIn = co_await self->m_services.auth->login(email, password);
    if (!signedIn || !self)
        co_return;
    co_await _maybeOfferBiometric(self->m_services);
    if (!self)
        co_return;
    self->m_services.navigator->replace(QStringLiteral("MainShell"));
}

QCoro::Task<> LoginController::_maybeOfferBiometric(SignInServices services)
{
    // Nothing here may keep the user from the shell.
    try {
        BiometricService *biometrics = services.biometrics;
        if (!biometrics || !services.dialogs)
            co_return;
        co_await biometrics->load();
        if (biometrics->enabled())
            co_return;
        const bool available = co_await biometrics->isAvailable();
        if (!available)
            co_return;
        const std::optional<QString> token = co_await biometrics->readRefreshToken();
        if (!token || token->isEmpty())
            co_return;
        DialogRequest offer;
        offer.title = QStringLiteral("Unlock faster next time?");
        offer.text = QStringLiteral("Use your fingerprint or face to sign back in, instead of typing your password.");
        offer.buttons = {QStringLiteral("Not now"), QStringLiteral("Enable")};
        offer.accentButton = 1;
        offer.dismissible = true;
        const std::optional<int> answer = co_await services.dialogs->alert(std::move(offer));
        if (answer != 1)
            co_return;
        const BiometricOutcome confirmed = co_await biometrics->authenticate(BiometricService::enableReason);
        if (confirmed == BiometricOutcome::success)
            co_await biometrics->setEnabled(true);
    } catch (const std::exception &e) {
        logLine("AUTH", QStringLiteral("biometric offer skipped: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        logLine("AUTH", QStringLiteral("biometric offer skipped"));
    }
}
