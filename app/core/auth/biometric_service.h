#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

class LocalAuthenticator;
class SecureStore;

// The outcome of one local-authentication prompt.
enum class BiometricOutcome { success, failed, unavailable, notEnrolled, lockedOut, error };

// "BiometricOutcome.<name>"
QString toString(BiometricOutcome outcome);

// Local authentication (fingerprint, face or the device password) and the state of biometric unlock in the secure
// store: whether unlock and the app lock are on, and the refresh token that an unlock trades for a session. Store
// failures are absorbed: reads give off or none, writes and deletes are skipped.
class BiometricService {
public:
    static inline const QString enabledKey = QStringLiteral("biometric_enabled");
    static inline const QString appLockKey = QStringLiteral("biometric_app_lock");
    static inline const QString refreshTokenKey = QStringLiteral("auth_refresh_token");
    static inline const QString unlockReason = QStringLiteral("Unlock Torvane");
    static inline const QString enableReason = QStringLiteral("Confirm to enable unlock");

    static BiometricService &instance();

    // Without an authenticator every prompt is unavailable and isAvailable() is false.
    BiometricService(LocalAuthenticator *authenticator, SecureStore &store);

    bool enabled() const { return m_enabled; }
    bool appLock() const { return m_appLock; }
    bool loaded() const { return m_loaded; }

    // Reads both flags once per run; when either read fails both stay off for the run.
    QCoro::Task<> load();
    QCoro::Task<bool> isAvailable();
    QCoro::Task<BiometricOutcome> authenticate(QString reason);
    QCoro::Task<bool> canUnlock();
    QCoro::Task<> setEnabled(bool on);
    QCoro::Task<> setAppLock(bool on);
    QCoro::Task<> saveRefreshToken(QString token);
    QCoro::Task<std::optional<QString>> readRefreshToken();
    QCoro::Task<> clearRefreshToken();
    QCoro::Task<> disableAll();

private:
    LocalAuthenticator *m_auth;
    SecureStore &m_store;
    bool m_enabled = false;
    bool m_appLock = false;
    bool m_loaded = false;
};
