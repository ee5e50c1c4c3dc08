#include "core/auth/auth_service.h"

#include "core/api/api_client.h"
#include "core/api/app_cookie_jar.h"
#include "core/api/device_info_service.h"
#include "core/api/service_answer.h"
#include "core/auth/biometric_service.h"
#include "core/storage/device_id_service.h"
#include "core/storage/secure_store.h"
#include "core/util/json_read.h"
#include "core/util/log.h"

using Json = nlohmann::ordered_json;

ApiError AuthService::keyringUnavailable()
{
    return ApiError{0, keyringUnavailableText, keyringUnavailableCode, std::nullopt};
}

AuthService &AuthService::instance()
{
    static AuthService *service =
        new AuthService(ApiClient::instance(), SecureStore::instance(), DeviceIdService::instance(),
                        DeviceInfoService::instance(), BiometricService::instance());
    return *service;
}

AuthService::AuthService(ApiClient &client, SecureStore &store, DeviceIdService &deviceId,
                         DeviceInfoService &deviceInfo, BiometricService &biometrics)
    : m_client(client)
    , m_store(store)
    , m_deviceId(deviceId)
    , m_deviceInfo(deviceInfo)
    , m_biometrics(biometrics)
{
}

QCoro::Task<ApiResult<void>> AuthService::ping(RequestOptions options)
{
    const QString path = QStringLiteral("/api/ping");
    const ApiResult<ApiResponse> answer = co_await m_client.get(path, std::move(options));
    if (!answer)
        co_return ApiResult<void>::failure(*answer.error);
    const ApiResponse &response = *answer.data;
    if (ServiceAnswer::isOk(response))
        co_return ApiResult<void>::success();
    const Json &error = JsonRead::at(response.json, "error");
    QString code;
    if (!error.is_null())
        code = JsonRead::text(error, JsonRead::kAllAsJson);
    else if (response.status == 401)
        code = QStringLiteral("unauthenticated");
    else
        code = QStringLiteral("unknown");
    co_return ApiResult<void>::failure(ApiError{response.status, code, code, std::nullopt});
}

QCoro::Task<ApiResult<AuthMe>> AuthService::me(RequestOptions options)
{
    const QString path = QStringLiteral("/api/me");
    const ApiResult<ApiResponse> answer = co_await m_client.get(path, std::move(options));
    if (!answer)
        co_return ApiResult<AuthMe>::failure(*answer.error);
    const ApiResponse &response = *answer.data;
    if (response.status == 200 && response.json.is_object()) {
        AuthMe me;
        me.email = JsonRead::text(JsonRead::at(response.json, "email"), JsonRead::kAllButNullAsJson);
        co_return ApiResult<AuthMe>::success(me);
    }
    co_return ApiResult<AuthMe>::failure(
        ApiError{response.status, QStringLiteral("Not signed in."), QStringLiteral("unauthenticated"), std::nullopt});
}

QCoro::Task<ApiResult<AuthMe>> AuthService::login(QString email, QString password)
{
    const SecureStoreRead deviceId = co_await m_deviceId.get();
    if (deviceId.isError())
        co_return ApiResult<AuthMe>::failure(keyringUnavailable()); // logged by the device id service
    const QMap<QString, QString> payload = m_deviceInfo.payload();

    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    body["device_id"] = deviceId.text().toStdString();
    body["want_refresh"] = true;
    // A payload entry with a key of the fields above replaces that field's value in its place.
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        body[it.key().toStdString()] = it.value().toStdString();

    const QString path = QStringLiteral("/auth/login");
    const ApiResult<ApiResponse> answer = co_await m_client.post(path, std::move(body));
    if (!answer)
        co_return ApiResult<AuthMe>::failure(*answer.error);
    const ApiResponse &response = *answer.data;
    if (!ServiceAnswer::isOk(response))
        co_return ApiResult<AuthMe>::failure(ServiceAnswer::answerError(response));

    // The service accepted the sign-in; a failure from here on still fails the call, and what was written stays.
    const ApiResult<void> stored = co_await _writeCredentials(email, password);
    if (!stored)
        co_return ApiResult<AuthMe>::failure(*stored.error);
    const auto token = response.json.find("refresh_token");
    if (token != response.json.end() && !token->is_null()) {
        if (!token->is_string()) {
            co_return ApiResult<AuthMe>::failure(
                ApiClient::mapError(ApiClient::PlainFailure{QStringLiteral("refresh_token is not text")}));
        }
        const QString text = QString::fromStdString(token->get<std::string>());
        if (!text.isEmpty())
            co_await m_biometrics.saveRefreshToken(text);
    }
    logLine("AUTH", QStringLiteral("signed in"));
    co_return ApiResult<AuthMe>::success(AuthMe{email});
}

QCoro::Task<ApiResult<void>> AuthService::_writeCredentials(QString email, QString password)
{
    const std::pair<QString, QString> writes[] = {
        {userEmailKey, email}, {lastEmailKey, email}, {lastPasswordKey, password}};
    for (const auto &[key, value] : writes) {
        const SecureStoreWrite written = co_await m_store.write(key, value);
        if (!written.ok()) {
            logLine("AUTH", u"storing " + key + u" failed: " + written.error->message);
            co_return ApiResult<void>::failure(keyringUnavailable());
        }
    }
    co_return ApiResult<void>::success();
}

QCoro::Task<ApiResult<void>> AuthService::refreshSession()
{
    const std::optional<QString> token = co_await m_biometrics.readRefreshToken();
    if (!token || token->isEmpty()) {
        co_return ApiResult<void>::failure(
            ApiError{401, QStringLiteral("No saved unlock"), QStringLiteral("invalid_refresh"), std::nullopt});
    }
    const SecureStoreRead deviceId = co_await m_deviceId.get();
    if (deviceId.isError())
        co_return ApiResult<void>::failure(keyringUnavailable()); // logged by the device id service

    Json body{{"refresh_token", token->toStdString()}, {"device_id", deviceId.text().toStdString()}};
    const QString path = QStringLiteral("/auth/refresh");
    const ApiResult<ApiResponse> answer = co_await m_client.post(path, std::move(body));
    if (!answer)
        co_return ApiResult<void>::failure(*answer.error);
    if (!ServiceAnswer::isOk(*answer.data))
        co_return ApiResult<void>::failure(ServiceAnswer::answerError(*answer.data));
    co_return ApiResult<void>::success();
}

QCoro::Task<ApiResult<void>> AuthService::changePassword(QString current, QString email, QString newPassword)
{
    Json body{{"email", email.toStdString()},
              {"current_password", current.toStdString()},
              {"new_password", newPassword.toStdString()}};
    const QString path = QStringLiteral("/auth/change-password");
    const ApiResult<ApiResponse> answer = co_await m_client.post(path, std::move(body));
    if (!answer)
        co_return ApiResult<void>::failure(*answer.error);
    if (!ServiceAnswer::isOk(*answer.data))
        co_return ApiResult<void>::failure(ServiceAnswer::answerError(*answer.data));
    co_return ApiResult<void>::success();
}

QCoro::Task<ApiResult<void>> AuthService::logout()
{
    const QString path = QStringLiteral("/auth/logout");
    const ApiResult<ApiResponse> answer = co_await m_client.post(path);
    if (!answer)
        logLine("AUTH", u"sign-out request failed (" + answer.error->code + u"); signing out locally");
    m_client.cookieJar().clear();
    const SecureStoreWrite removed = co_await m_store.remove(userEmailKey);
    if (!removed.ok())
        logLine("AUTH", u"deleting user_email failed: " + removed.error->message);
    co_await m_biometrics.disableAll();
    logLine("AUTH", QStringLiteral("signed out"));
    co_return ApiResult<void>::success();
}
