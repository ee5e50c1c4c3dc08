#pragma once

#include "core/api/api_response.h"
#include "core/api/api_result.h"
#include "core/api/http_failure.h"
#include "core/api/request_options.h"

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AppCookieJar;
class Env;
class HostFailover;
class QNetworkAccessManager;

// Everything a client is built from; the defaults are the process's.
struct ApiClientOptions {
    // Default: the build settings (or the development overrides) through Env::instance().
    QString primaryBaseUrl, fallbackBaseUrl;
    // Default: the pinned roots (CertPinning::defaultRoots()).
    std::optional<QList<QSslCertificate>> trustedRoots;
    std::chrono::milliseconds connectTimeout{5000}, sendTimeout{5000}, receiveTimeout{30000};
    // Default: the process's jar in <application support>/.cookies.
    QString cookieDir;
};

// The one HTTP client of the study service.
//
//     ApiClient &api = ApiClient::instance();
//     const QString path = u"/api/ping"_s;               // an awaited call takes named locals (GCC 12)
//     const ApiResult<ApiResponse> r = co_await api.get(path);
//     if (!r)
//         co_return ApiResult<Foo>::failure(*r.error);       // already mapped with mapError
//     if (r.data->status != 200 || !r.data->json.is_object()) {
//         const ApiClient::PlainFailure unexpected{u"unexpected response"_s};
//         co_return ApiResult<Foo>::failure(ApiClient::mapError(unexpected));
//     }
//
// Requests: get(path), post(path, json), put(path, json), del(path), send(method, path, bytes, content type) and
// download(path, file, progress), each with RequestOptions (query map, receive time-out, accepted statuses, cancel
// token, JSON / bytes / text, extra headers). A path beginning with "/" goes to the active base address
// (Env::activeProdBaseUrl()); an https address is used as it is (media on the active host). Every status up to 499
// is an answer (data), whatever it is: the caller judges the status. A status of 500 or more, an answer without a
// status, a connection or TLS failure, a time-out or a cancel is an error, mapped with mapError.
//
// Each request passes, in order: the cookie handler (the jar's cookies out, Set-Cookie in, also on failures that
// carry an answer; a changed cookie also replaces the other host's copy of it), the session-end hook (a 401 to a
// path starting with "/api/" calls onUnauthorized before the caller sees the answer), and the host failover (a
// connection-level failure moves to the other host and sends the request once more). Redirects are not followed;
// only the pinned roots are trusted.
class ApiClient {
public:
    using ProgressCallback = std::function<void(qint64 received, qint64 total)>;
    // A failure a service makes itself ("unexpected response"); its text form is "Exception: <text>".
    struct PlainFailure {
        QString text;
    };

    // The process's client, created on the first call: open the jar, carry cookies across the hosts, read version
    // and build, build the headers, start on the active base, install the interceptors and the pinned roots.
    // Throws std::runtime_error when the cookie folder cannot be prepared; nothing is kept, the next call retries.
    static ApiClient &instance();

    // A client of its own (tests, tools). Null with the reason in *error when it cannot be built.
    static std::unique_ptr<ApiClient> create(ApiClientOptions options, QString *error = nullptr);

    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    QCoro::Task<ApiResult<ApiResponse>> get(QString path, RequestOptions options = {});
    QCoro::Task<ApiResult<ApiResponse>> post(QString path, nlohmann::ordered_json body = nullptr,
                                             RequestOptions options = {});
    QCoro::Task<ApiResult<ApiResponse>> put(QString path, nlohmann::ordered_json body = nullptr,
                                            RequestOptions options = {});
    QCoro::Task<ApiResult<ApiResponse>> del(QString path, nlohmann::ordered_json body = nullptr,
                                            RequestOptions options = {});
    QCoro::Task<ApiResult<ApiResponse>> send(QByteArray method, QString path, QByteArray body = {},
                                             QByteArray contentType = {}, RequestOptions options = {});
    // Streams the answer body of a 2xx answer into a part file next to filePath and renames it when complete; any
    // failure removes the part. Other answers are delivered with their body in memory and write nothing. Progress
    // gets (received, total), total <= 0 when the server sends no length.
    QCoro::Task<ApiResult<ApiResponse>> download(QString path, QString filePath, ProgressCallback progress = {},
                                                 RequestOptions options = {});

    // The same requests with the client's failure unmapped.
    using Outcome = std::variant<ApiResponse, HttpFailure>;
    QCoro::Task<Outcome> fetch(QByteArray method, QString path, QByteArray body = {}, QByteArray contentType = {},
                               RequestOptions options = {});

    Env &env() const { return *m_env; }
    AppCookieJar &cookieJar() const { return *m_jar; }
    HostFailover &failover() const { return *m_failover; }
    QList<QPair<QByteArray, QByteArray>> defaultHeaders() const { return m_headers; }
    // The TLS context of every request, trusting exactly the client's roots. Built at the first request and kept
    // for the client's life: loading the TLS library and reading the roots is work a start does not wait for.
    QSslConfiguration sslConfiguration() const;

    // The session-end hook, set once by the session manager; called with the 401 answer's code.
    static void setOnUnauthorized(std::function<void(const QString &code)> hook);

    static ApiError mapError(const HttpFailure &failure);
    static ApiError mapError(const PlainFailure &failure);
    static ApiError mapError(const std::exception &error);
    static ApiError mapError(std::exception_ptr error);

    // The body's "error", else its "code", as text; "unauthenticated" when the body is no object or has neither.
    static QString _extractCode(const nlohmann::ordered_json &body);

    // The decoded JSON of an answer, whatever response type was asked for (null when it is not JSON or nests deeper
    // than kMaxAnswerDepth).
    static nlohmann::ordered_json jsonOf(const ApiResponse &response);
    // The JSON answer type's value of an answer read as bytes or text, decoded now (the decoded value when JSON was
    // asked for): a caller that mostly needs the status alone asks for bytes and decodes only what it reads.
    static nlohmann::ordered_json answerJson(const ApiResponse &response);

    // The deepest nesting of lists and objects an answer is read as JSON with; a deeper body counts as no JSON, as
    // one that does not parse. The service's answers nest a few levels; a JSON tree is copied, compared and written
    // out by recursion, one call per level, so a body of brackets alone would otherwise overflow the stack.
    static constexpr int kMaxAnswerDepth = 128;

private:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray contentType;
        RequestOptions options;
        QString downloadPath;
        ProgressCallback progress;
    };

    ApiClient() = default;
    QCoro::Task<Outcome> _dispatch(Request request);
    QCoro::Task<Outcome> _transport(Request request, QUrl url);
    QUrl _urlFor(const Request &request) const;
    // What every request starts from: the TLS context, the attributes and the default headers, made at the first
    // request (a copy shares them until the request adds its own).
    QNetworkRequest _baseRequest() const;
    // The base request with the Cookie header of these cookies; the last one made is kept, as most requests carry
    // the same session cookies.
    QNetworkRequest _baseRequestWith(const QList<QNetworkCookie> &cookies) const;
    QCoro::Task<ApiResult<ApiResponse>> _mapped(Request request);

    std::unique_ptr<Env> m_ownEnv;
    std::unique_ptr<AppCookieJar> m_ownJar;
    Env *m_env = nullptr;
    AppCookieJar *m_jar = nullptr;
    std::unique_ptr<HostFailover> m_failover;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    // As given in the options; none means CertPinning::defaultRoots().
    std::optional<QList<QSslCertificate>> m_trustedRoots;
    mutable std::optional<QSslConfiguration> m_ssl;
    mutable std::optional<QNetworkRequest> m_baseRequest;
    struct CookieRequest {
        QList<QNetworkCookie> cookies;
        QNetworkRequest request;
    };
    mutable std::optional<CookieRequest> m_cookieRequest;
    // The last address parsed and its URL: requests repeat their addresses, and parsing one costs more than
    // comparing it.
    mutable QString m_lastAddress;
    mutable QUrl m_lastUrl;
    std::chrono::milliseconds m_connectTimeout{5000}, m_sendTimeout{5000}, m_receiveTimeout{30000};
};
