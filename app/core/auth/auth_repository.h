#pragma once

#include "core/api/api_result.h"
#include "core/auth/auth_me.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// What the sign-in and change-password screens may do.
class AuthRepository {
public:
    virtual ~AuthRepository() = default;
    // On success the data holds the e-mail that was given.
    virtual QCoro::Task<ApiResult<AuthMe>> login(QString email, QString password) = 0;
    virtual QCoro::Task<std::optional<QString>> readLastEmail() = 0;
    virtual QCoro::Task<std::optional<QString>> readLastPassword() = 0;
    virtual QCoro::Task<ApiResult<void>> changePassword(QString current, QString email, QString newPassword) = 0;
};
