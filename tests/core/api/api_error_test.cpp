#include "core/api/api_client.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
using Kind = HttpFailure::Kind;
using Cause = HttpFailure::Cause;

ApiResponse answer(int status, const char *body)
{
    ApiResponse response;
    response.status = status;
    response.body = QByteArray(body);
    response.headers = {{"Content-Type", "application/json"}};
    response.json = nlohmann::ordered_json::parse(response.body.toStdString(), nullptr, false);
    if (response.json.is_discarded())
        response.json = response.body.toStdString();
    return response;
}

struct MapCase {
    const char *name;
    HttpFailure failure;
    ApiError expected;
};

void PrintTo(const MapCase &c, std::ostream *os)
{
    *os << c.name;
}

class MapErrorTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapErrorTest, MapsByCauseThenKind)
{
    EXPECT_EQ(ApiClient::mapError(GetParam().failure), GetParam().expected)
        << ApiClient::mapError(GetParam().failure).toString().toStdString();
}

HttpFailure failure(Kind kind, Cause cause, QString message = {}, std::optional<ApiResponse> response = std::nullopt)
{
    return {kind, cause, std::move(message), QNetworkReply::NoError, std::move(response)};
}

const ApiError kPin{0, QStringLiteral("Secure connection could not be verified."), QStringLiteral("pin_failed"), {}};
const ApiError kOffline{0, QStringLiteral("No internet connection."), QStringLiteral("network"), {}};
const ApiError kTimeout{0, QStringLiteral("Request timed out."), QStringLiteral("timeout"), {}};

INSTANTIATE_TEST_SUITE_P(
    Rules, MapErrorTest,
    ::testing::Values(
        MapCase{"tls_handshake", failure(Kind::Unknown, Cause::Tls, QStringLiteral("handshake")), kPin},
        MapCase{"tls_on_connection_error", failure(Kind::ConnectionError, Cause::Tls), kPin},
        MapCase{"refused", failure(Kind::ConnectionError, Cause::Socket, QStringLiteral("refused")), kOffline},
        MapCase{"connect_timeout_with_socket_cause", failure(Kind::ConnectTimeout, Cause::Socket), kOffline},
        MapCase{"connect_timeout", failure(Kind::ConnectTimeout, Cause::None), kTimeout},
        MapCase{"send_timeout", failure(Kind::SendTimeout, Cause::None), kTimeout},
        MapCase{"receive_timeout", failure(Kind::ReceiveTimeout, Cause::None), kTimeout},
        MapCase{"cancel_keeps_own_message",
                failure(Kind::Cancelled, Cause::None, QStringLiteral("The request was cancelled.")),
                {0, QStringLiteral("The request was cancelled."), QStringLiteral("network"), {}}},
        MapCase{"other_without_message",
                failure(Kind::Unknown, Cause::None),
                {0, QStringLiteral("Network error."), QStringLiteral("network"), {}}},
        MapCase{"503_plain",
                failure(Kind::BadResponse, Cause::None, {}, answer(503, "{}")),
                {503, QStringLiteral("Request failed (503)."), QStringLiteral("unknown"), {}}},
        MapCase{"500_code_over_error_message_from_error",
                failure(Kind::BadResponse, Cause::None, {}, answer(500, R"({"error":"kicked","code":"k1"})")),
                {500, QStringLiteral("kicked"), QStringLiteral("k1"), {}}},
        MapCase{"500_message_when_no_error",
                failure(Kind::BadResponse, Cause::None, {}, answer(500, R"({"message":"busy"})")),
                {500, QStringLiteral("busy"), QStringLiteral("unknown"), {}}},
        MapCase{"numeric_code_written_as_text",
                failure(Kind::BadResponse, Cause::None, {}, answer(502, R"({"code":42})")),
                {502, QStringLiteral("Request failed (502)."), QStringLiteral("42"), {}}},
        MapCase{"retry_after_truncated",
                failure(Kind::BadResponse, Cause::None, {}, answer(503, R"({"retry_after":12.7})")),
                {503, QStringLiteral("Request failed (503)."), QStringLiteral("unknown"), 12}},
        MapCase{"retry_after_text_ignored",
                failure(Kind::BadResponse, Cause::None, {}, answer(503, R"({"retry_after":"30"})")),
                {503, QStringLiteral("Request failed (503)."), QStringLiteral("unknown"), {}}},
        MapCase{"body_not_an_object",
                failure(Kind::BadResponse, Cause::None, {}, answer(500, R"(["error"])")),
                {500, QStringLiteral("Request failed (500)."), QStringLiteral("unknown"), {}}},
        MapCase{"body_not_json",
                failure(Kind::BadResponse, Cause::None, {}, answer(504, "<html>gateway</html>")),
                {504, QStringLiteral("Request failed (504)."), QStringLiteral("unknown"), {}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MapErrorPlain, TextFormOfAPlainFailure)
{
    EXPECT_EQ(ApiClient::mapError(ApiClient::PlainFailure{QStringLiteral("unexpected response")}),
              (ApiError{0, QStringLiteral("Exception: unexpected response"), QStringLiteral("unknown"), {}}));
    EXPECT_EQ(ApiClient::mapError(std::make_exception_ptr(std::runtime_error("bad type"))).message,
              QStringLiteral("Exception: bad type"));
}

TEST(ApiErrorText, Form)
{
    const ApiError error{401, QStringLiteral("Signed out"), QStringLiteral("kicked"), {}};
    EXPECT_EQ(error.toString(), QStringLiteral("ApiError(401, kicked): Signed out"));
}

TEST(ExtractCode, PrefersErrorOverCode)
{
    const struct {
        const char *body;
        const char *code;
    } cases[] = {
        {R"({"error":"kicked","code":"x"})", "kicked"},
        {R"({"code":"account_suspended"})", "account_suspended"},
        {R"({"code":7})", "7"},
        {R"({"error":null,"code":"c"})", "c"},
        {R"({})", "unauthenticated"},
        {R"(["kicked"])", "unauthenticated"},
        {R"("kicked")", "unauthenticated"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApiClient::_extractCode(nlohmann::ordered_json::parse(c.body)), QString::fromLatin1(c.code))
            << c.body;
}
} // namespace
