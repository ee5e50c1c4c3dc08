#pragma once

#include "core/api/api_response.h"
#include "core/api/api_result.h"
#include "core/services/deletion_request_info.h"

#include <QString>

#include <QCoroTask>

class ApiClient;

// The account-deletion request: read the pending one, make one, withdraw it. Every failure is an ApiError.
class AccountDeletionService {
public:
    static inline const QString path = QStringLiteral("/api/account/delete-request");

    static AccountDeletionService &instance();

    explicit AccountDeletionService(ApiClient &client);

    // Success without data when nothing is pending.
    QCoro::Task<ApiResult<DeletionRequestInfo>> getPendingRequest();
    // The deletion date ("" when the service sends none).
    QCoro::Task<ApiResult<QString>> submitRequest(QString password);
    QCoro::Task<ApiResult<void>> cancelRequest();

private:
    static ApiError refusal(const ApiResponse &response);

    ApiClient &m_client;
};
