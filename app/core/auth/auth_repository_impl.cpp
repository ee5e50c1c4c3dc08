#include "core/auth/auth_repository_impl.h"

#include "core/auth/auth_service.h"
#include "core/auth/session_manager.h"
#include "core/storage/secure_store.h"
#include "core/util/log.h"

AuthRepositoryImpl::AuthRepositoryImpl(SessionManager &sessionManager, SecureStore &secureStore,
                                       AuthService &authService)
    : m_sessionManager(sessionManager)
    , m_secureStore(secureStore)
    , m_authService(authService)
{
}

QCoro::Task<ApiResult<AuthMe>> AuthRepositoryImpl::login(QString email, QString password)
{
    const ApiResult<void> result = co_await m_sessionManager.login(email, password);
    if (!result)
        co_return ApiResult<AuthMe>::failure(*result.error);
    co_return ApiResult<AuthMe>::success(AuthMe{email});
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::readLastEmail()
{
    return readKey(AuthService::lastEmailKey);
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::readLastPassword()
{
    return readKey(AuthService::lastPasswordKey);
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::readKey(QString key)
{
    const SecureStoreRead stored = co_await m_secureStore.read(key);
    if (stored.isError()) {
        logLine("AUTH", u"reading " + key + u" failed: " + stored.error().message);
        co_return std::nullopt;
    }
    co_return stored.optional();
}

QCoro::Task<ApiResult<void>> AuthRepositoryImpl::changePassword(QString current, QString email, QString newPassword)
{
    co_return co_await m_authService.changePassword(current, email, newPassword);
}
