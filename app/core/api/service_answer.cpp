#include "core/api/service_answer.h"

#include "core/api/api_client.h"
#include "core/api/http_failure.h"
#include "core/offline/db/db_result.h"

namespace ServiceAnswer {
namespace {
std::optional<Json> bodyOf(const ApiResponse &response, Accept accept, Json::value_t kind)
{
    const bool accepted = accept == Accept::any2xx ? is2xx(response.status) : response.status == 200;
    if (!accepted)
        return std::nullopt;
    Json body = ApiClient::jsonOf(response);
    if (body.type() != kind)
        return std::nullopt;
    return body;
}
} // namespace

bool is2xx(int status)
{
    return status >= 200 && status < 300;
}

std::optional<Json> object(const ApiResponse &response, Accept accept)
{
    return bodyOf(response, accept, Json::value_t::object);
}

std::optional<Json> list(const ApiResponse &response, Accept accept)
{
    return bodyOf(response, accept, Json::value_t::array);
}

bool isOk(const ApiResponse &response)
{
    const Json &body = response.json;
    if (response.status != 200 || !body.is_object())
        return false;
    const auto ok = body.find("ok");
    return ok != body.end() && ok->is_boolean() && ok->get<bool>();
}

ApiError answerError(const ApiResponse &response)
{
    HttpFailure failure;
    failure.kind = HttpFailure::Kind::BadResponse;
    failure.response = response;
    return ApiClient::mapError(failure);
}

ApiError shapeError(const QString &what)
{
    return ApiClient::mapError(ApiClient::PlainFailure{what});
}

ApiError localError(const DbError &error)
{
    return shapeError(error.message);
}

ApiError networkError(const QString &message)
{
    return ApiError{0, message, QStringLiteral("network"), {}};
}
} // namespace ServiceAnswer
