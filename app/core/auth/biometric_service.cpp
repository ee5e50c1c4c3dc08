#include "core/auth/biometric_service.h"

#include "core/platform/local_authenticator.h"
#include "core/platform/platform_services.h"
#include "core/storage/secure_store.h"
#include "core/util/log.h"

#include <exception>

namespace {
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

BiometricOutcome outcomeOf(const LocalAuthResult &result)
{
    switch (result.kind) {
    case LocalAuthResult::Kind::Authenticated:
        return BiometricOutcome::success;
    case LocalAuthResult::Kind::NotAuthenticated:
        return BiometricOutcome::failed;
    case LocalAuthResult::Kind::Failure:
        break;
    }
    if (result.code == u"NotAvailable" || result.code == u"PasscodeNotSet")
        return BiometricOutcome::unavailable;
    if (result.code == u"NotEnrolled")
        return BiometricOutcome::notEnrolled;
    if (result.code == u"LockedOut" || result.code == u"PermanentlyLockedOut")
        return BiometricOutcome::lockedOut;
    return BiometricOutcome::error;
}
} // namespace

QString toString(BiometricOutcome outcome)
{
    switch (outcome) {
    case BiometricOutcome::success:
        return QStringLiteral("BiometricOutcome.success");
    case BiometricOutcome::failed:
        return QStringLiteral("BiometricOutcome.failed");
    case BiometricOutcome::unavailable:
        return QStringLiteral("BiometricOutcome.unavailable");
    case BiometricOutcome::notEnrolled:
        return QStringLiteral("BiometricOutcome.notEnrolled");
    case BiometricOutcome::lockedOut:
        return QStringLiteral("BiometricOutcome.lockedOut");
    case BiometricOutcome::error:
        break;
    }
    return QStringLiteral("BiometricOutcome.error");
}

BiometricService &BiometricService::instance()
{
    static BiometricService *service =
        new BiometricService(PlatformServices::instance().localAuthenticator(), SecureStore::instance());
    return *service;
}

BiometricService::BiometricService(LocalAuthenticator *authenticator, SecureStore &store)
    : m_auth(authenticator)
    , m_store(store)
{
}

QCoro::Task<> BiometricService::load()
{
    if (m_loaded)
        co_return;
    const SecureStoreRead enabled = co_await m_store.read(enabledKey);
    const SecureStoreRead appLock = co_await m_store.read(appLockKey);
    if (enabled.isError() || appLock.isError()) {
        logLine("BIO", QStringLiteral("reading the unlock settings failed; unlock stays off for this run"));
        m_enabled = false;
        m_appLock = false;
    } else {
        m_enabled = enabled.text() == u"1";
        m_appLock = appLock.text() == u"1";
    }
    m_loaded = true;
}

QCoro::Task<bool> BiometricService::isAvailable()
{
    if (!m_auth)
        co_return false;
    try {
        const bool supported = co_await m_auth->isDeviceSupported();
        if (!supported)
            co_return false;
        const bool checkable = co_await m_auth->canCheckBiometrics();
        if (!checkable)
            co_return false;
        const QStringList kinds = co_await m_auth->enrolledBiometrics();
        co_return !kinds.isEmpty();
    } catch (const std::exception &e) {
        logLine("BIO", u"capability query failed: " + QString::fromUtf8(e.what()));
    } catch (...) {
        logLine("BIO", QStringLiteral("capability query failed"));
    }
    co_return false;
}

QCoro::Task<BiometricOutcome> BiometricService::authenticate(QString reason)
{
    if (!m_auth)
        co_return BiometricOutcome::unavailable;
    try {
        LocalAuthOptions options;
        options.useErrorDialogs = true;
        options.stickyAuth = true;
        options.biometricOnly = false;
        const LocalAuthResult result = co_await m_auth->authenticate(reason, options);
        co_return outcomeOf(result);
    } catch (...) {
        logLine("BIO", QStringLiteral("the prompt failed"));
    }
    co_return BiometricOutcome::error;
}

QCoro::Task<bool> BiometricService::canUnlock()
{
    co_await load();
    if (!m_enabled)
        co_return false;
    const std::optional<QString> token = co_await readRefreshToken();
    co_return token && !token->isEmpty();
}

QCoro::Task<> BiometricService::setEnabled(bool on)
{
    m_enabled = on;
    m_loaded = true;
    QString value = flagText(on);
    const SecureStoreWrite written = co_await m_store.write(enabledKey, std::move(value));
    if (!written.ok())
        logLine("BIO", u"storing biometric_enabled failed: " + written.error->message);
    if (!on)
        co_await setAppLock(false);
}

QCoro::Task<> BiometricService::setAppLock(bool on)
{
    m_appLock = on;
    QString value = flagText(on);
    const SecureStoreWrite written = co_await m_store.write(appLockKey, std::move(value));
    if (!written.ok())
        logLine("BIO", u"storing biometric_app_lock failed: " + written.error->message);
}

QCoro::Task<> BiometricService::saveRefreshToken(QString token)
{
    if (token.isEmpty())
        co_return;
    const SecureStoreWrite written = co_await m_store.write(refreshTokenKey, token);
    if (!written.ok())
        logLine("BIO", u"storing the refresh token failed: " + written.error->message);
}

QCoro::Task<std::optional<QString>> BiometricService::readRefreshToken()
{
    const SecureStoreRead stored = co_await m_store.read(refreshTokenKey);
    if (stored.isError()) {
        logLine("BIO", u"reading the refresh token failed: " + stored.error().message);
        co_return std::nullopt;
    }
    co_return stored.optional();
}

QCoro::Task<> BiometricService::clearRefreshToken()
{
    const SecureStoreWrite removed = co_await m_store.remove(refreshTokenKey);
    if (!removed.ok())
        logLine("BIO", u"deleting the refresh token failed: " + removed.error->message);
}

QCoro::Task<> BiometricService::disableAll()
{
    m_enabled = false;
    m_appLock = false;
    m_loaded = true;
    co_await clearRefreshToken();
    const SecureStoreWrite first = co_await m_store.remove(enabledKey);
    if (!first.ok()) {
        logLine("BIO", u"deleting biometric_enabled failed: " + first.error->message);
        co_return;
    }
    const SecureStoreWrite second = co_await m_store.remove(appLockKey);
    if (!second.ok())
        logLine("BIO", u"deleting biometric_app_lock failed: " + second.error->message);
}
