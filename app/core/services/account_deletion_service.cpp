/*
 * Reads, makes and withdraws the deletion request through one endpoint with GET, POST and DELETE.
 * Each method first passes on a failure of the client, then tests the response with
 * ServiceAnswer::isOk, and only then looks at fields. A rejected POST or DELETE carries the
 * service's own error through refusal, while a rejected GET becomes a general shape error.
 */
#include "core/services/account_deletion_service.h"

#include "core/api/api_client.h"
#include "core/api/service_answer.h"
#include "core/util/json_read.h"

using namespace Qt::Literals::StringLiterals;

namespace {
using Json = nlohmann::ordered_json;

ApiError typeError(const char *field)
{
    return ServiceAnswer::shapeError(QString::fromLatin1(field) + u" is not text");
}
} // namespace

AccountDeletionService &AccountDeletionService::instance()
{
    // Allocated once and never deleted, so no destructor of the service runs at exit.
    static AccountDeletionService *service = new AccountDeletionService(ApiClient::instance());
    return *service;
}

AccountDeletionService::AccountDeletionService(ApiClient &client)
    : m_client(client)
{
}

ApiError AccountDeletionService::refusal(const ApiResponse &response)
{
    // This text stays when the body is no object, has no "error" or has null there. Whichever text
    // results fills two fields of the ApiError, after the response status.
    QString text = QStringLiteral("Failed");
    if (response.json.is_object()) {
        const auto error = response.json.find("error");
        if (error != response.json.end() && !error->is_null())
            text = JsonRead::text(*error, JsonRead::kAllAsJson);
    }
    return ApiError{response.status, text, text, std::nullopt};
}

QCoro::Task<ApiResult<DeletionRequestInfo>> AccountDeletionService::getPendingRequest()
{
    const ApiResult<ApiResponse> answer = co_await m_client.get(path);
    if (!answer)
        co_return ApiResult<DeletionRequestInfo>::failure(*answer.error);
    const ApiResponse &response = *answer.data;
    if (!ServiceAnswer::isOk(response)) {
        co_return ApiResult<DeletionRequestInfo>::failure(ServiceAnswer::shapeError(u"unexpected response"_s));
    }
    const Json &body = response.json;
    const auto pending = body.find("pending");
    // Only the JSON value true counts as pending: a missing field, false, 1 or the text "true" all
    // give the empty success. A body that is no object ends here too, since find yields end() for
    // it.
    if (pending == body.end() || *pending != true)
        co_return ApiResult<DeletionRequestInfo>::empty();
    // The time of the request is checked but not kept.
    const auto requestedAt = body.find("requested_at");
    if (requestedAt == body.end() || !requestedAt->is_string())
        co_return ApiResult<DeletionRequestInfo>::failure(typeError("requested_at"));
    const auto deleteAfter = body.find("delete_after");
    // A pending request must come with its date, so a missing or null value is a failure here,
    // whereas submitRequest accepts both.
    if (deleteAfter == body.end() || !deleteAfter->is_string())
        co_return ApiResult<DeletionRequestInfo>::failure(typeError("delete_after"));
    co_return ApiResult<DeletionRequestInfo>::success(
        DeletionRequestInfo{QString::fromStdString(deleteAfter->get<std::string>())});
}

QCoro::Task<ApiResult<QString>> AccountDeletionService::submitRequest(QString password)
{
    Json body = Json::object();
    body["password"] = password.toStdString();
    const ApiResult<ApiResponse> answer = co_await m_client.post(path, std::move(body));
    if (!answer)
        co_return ApiResult<QString>::failure(*answer.error);
    const ApiResponse &response = *answer.data;
    if (!ServiceAnswer::isOk(response))
        co_return ApiResult<QString>::failure(refusal(response));
    const auto deleteAfter = response.json.find("delete_after");
    // The service has already accepted the request at this point, so a missing date is reported as
    // success with an empty string rather than as an error.
    if (deleteAfter == response.json.end() || deleteAfter->is_null())
        co_return ApiResult<QString>::success(QString());
    if (!deleteAfter->is_string())
        co_return ApiResult<QString>::failure(typeError("delete_after"));
    co_return ApiResult<QString>::success(QString::fromStdString(deleteAfter->get<std::string>()));
}

QCoro::Task<ApiResult<void>> AccountDeletionService::cancelRequest()
{
    const ApiResult<ApiResponse> answer = co_await m_client.del(path);
    if (!answer)
        co_return ApiResult<void>::failure(*answer.error);
    // Nothing in the body of a successful withdrawal is needed, so it is not read.
    if (!ServiceAnswer::isOk(*answer.data))
        co_return ApiResult<void>::failure(refusal(*answer.data));
    co_return ApiResult<void>::success();
}
