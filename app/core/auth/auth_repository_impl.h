#pragma once

#include "core/auth/auth_repository.h"

class AuthService;
class SecureStore;
class SessionManager;

// Sign-in through the session manager, the password change through the authentication service, and the stored
// prefill credentials.
class AuthRepositoryImpl : public AuthRepository {
public:
    AuthRepositoryImpl(SessionManager &sessionManager, SecureStore &secureStore, AuthService &authService);

    QCoro::Task<ApiResult<AuthMe>> login(QString email, QString password) override;
    QCoro::Task<std::optional<QString>> readLastEmail() override;
    QCoro::Task<std::optional<QString>> readLastPassword() override;
    QCoro::Task<ApiResult<void>> changePassword(QString current, QString email, QString newPassword) override;

private:
    QCoro::Task<std::optional<QString>> readKey(QString key);

    SessionManager &m_sessionManager;
    SecureStore &m_secureStore;
    AuthService &m_authService;
};
