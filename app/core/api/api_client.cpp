#include "core/api/api_client.h"

#include "core/api/answer_json.h"
#include "core/api/app_cookie_jar.h"
#include "core/api/cert_pinning.h"
#include "core/api/device_info_service.h"
#include "core/api/env.h"
#include "core/api/host_failover.h"
#include "core/api/one_shot_body.h"
#include "core/api/reply_timeouts.h"
#include "core/config/build_info.h"
#include "core/platform/platform_services.h"
#include "core/util/json_read.h"
#include "core/util/log.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetworkReply>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {
const QString kHostRetried = QStringLiteral("torvane_host_retried");

std::function<void(const QString &)> &unauthorizedHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

QString userAgent()
{
    QString version = BuildInfo::version();
    QString build = BuildInfo::buildNumber();
    QString os = QStringLiteral("linux");
    if (const AppInfo *info = PlatformServices::instance().appInfo()) {
        version = info->version();
        build = info->buildNumber();
        os = info->osName();
    }
    return u"Torvane/" + version + u'+' + build + u" (Fluxkit; " + os + u')';
}

// The first of the keys that is present and not null.
const nlohmann::ordered_json *firstOf(const nlohmann::ordered_json &body, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = body.find(key);
        if (it != body.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

bool isJsonType(const QByteArray &contentType)
{
    const QByteArray type = contentType.toLower();
    return type.contains("application/json") || type.contains("+json");
}

// The JSON of a body; discarded when it does not parse or nests deeper than ApiClient::kMaxAnswerDepth (what lies
// deeper is never built).
nlohmann::ordered_json parseAnswer(const QByteArray &body)
{
    return AnswerJson::parse(body.constBegin(), body.constEnd(), ApiClient::kMaxAnswerDepth);
}

nlohmann::ordered_json decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    if (body.isEmpty())
        return nullptr;
    if (isJsonType(contentType)) {
        auto parsed = parseAnswer(body);
        if (!parsed.is_discarded())
            return parsed;
    }
    return body.toStdString();
}

HttpFailure timeoutFailure(ReplyTimeouts::AbortReason reason)
{
    switch (reason) {
    case ReplyTimeouts::AbortReason::ConnectTimeout:
        return {HttpFailure::Kind::ConnectTimeout, HttpFailure::Cause::None, QStringLiteral("Connecting timed out."),
                QNetworkReply::OperationCanceledError, std::nullopt};
    case ReplyTimeouts::AbortReason::SendTimeout:
        return {HttpFailure::Kind::SendTimeout, HttpFailure::Cause::None, QStringLiteral("Sending timed out."),
                QNetworkReply::OperationCanceledError, std::nullopt};
    case ReplyTimeouts::AbortReason::ReceiveTimeout:
        return {HttpFailure::Kind::ReceiveTimeout, HttpFailure::Cause::None, QStringLiteral("Receiving timed out."),
                QNetworkReply::OperationCanceledError, std::nullopt};
    case ReplyTimeouts::AbortReason::Cancelled:
    case ReplyTimeouts::AbortReason::None:
        break;
    }
    return {HttpFailure::Kind::Cancelled, HttpFailure::Cause::None, QStringLiteral("The request was cancelled."),
            QNetworkReply::OperationCanceledError, std::nullopt};
}

// A reply that finished without a status: what failed, by Qt's error and the phase it was in.
HttpFailure classify(const QNetworkReply &reply, const ReplyTimeouts &watch)
{
    using Kind = HttpFailure::Kind;
    using Cause = HttpFailure::Cause;
    const QNetworkReply::NetworkError error = reply.error();
    HttpFailure failure{Kind::Unknown, Cause::None, reply.errorString(), error, std::nullopt};
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        failure.cause = Cause::Tls;
        return failure;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        failure.kind = Kind::ConnectionError;
        failure.cause = Cause::Socket;
        return failure;
    case QNetworkReply::OperationCanceledError:
        failure.kind = Kind::Cancelled;
        return failure;
    case QNetworkReply::ContentReSendError:
        // The connection closed after the request went out; not sent again (see _transport).
        failure.message = QStringLiteral("The connection closed before the answer.");
        return failure;
    default:
        break;
    }
    if (watch.sawTlsErrors()) {
        failure.cause = Cause::Tls;
    } else if (watch.phase() == ReplyTimeouts::Phase::Connect) {
        // Closed or reset before the connection was up: nothing reached the service.
        failure.kind = Kind::ConnectionError;
        failure.cause = Cause::Socket;
    }
    // Closed after the request went out: the service may have acted on it, so it is no connection failure.
    return failure;
}

ApiError answerError(const ApiResponse &response)
{
    ApiError error;
    error.statusCode = response.status;
    const QString fallbackMessage = u"Request failed (" + QString::number(response.status) + u").";
    const nlohmann::ordered_json body = ApiClient::jsonOf(response);
    if (!body.is_object()) {
        error.code = QStringLiteral("unknown");
        error.message = fallbackMessage;
        return error;
    }
    const auto *code = firstOf(body, {"code", "error"});
    // Written as text: texts as they are, anything else in its JSON form (12 stays "12", 12.5 "12.5").
    error.code = code ? JsonRead::text(*code, JsonRead::kAllAsJson) : QStringLiteral("unknown");
    const auto *message = firstOf(body, {"error", "message"});
    error.message = message ? JsonRead::text(*message, JsonRead::kAllAsJson) : fallbackMessage;
    const auto retry = body.find("retry_after");
    if (retry != body.end() && retry->is_number()) {
        const double value = std::trunc(retry->get<double>());
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            error.retryAfter = static_cast<int>(value);
    }
    return error;
}
} // namespace

ApiClient::~ApiClient() = default;

ApiClient &ApiClient::instance()
{
    // Kept until the process ends and never destroyed, as the jar it uses.
    static ApiClient *client = nullptr;
    if (!client) {
        QString error;
        std::unique_ptr<ApiClient> made = create({}, &error);
        if (!made)
            throw std::runtime_error(error.toStdString());
        client = made.release();
    }
    return *client;
}

std::unique_ptr<ApiClient> ApiClient::create(ApiClientOptions options, QString *error)
{
    std::unique_ptr<ApiClient> client(new ApiClient);
    if (!options.primaryBaseUrl.isEmpty()) {
        client->m_ownEnv =
            std::make_unique<Env>(options.primaryBaseUrl,
                                  options.fallbackBaseUrl.isEmpty() ? options.primaryBaseUrl : options.fallbackBaseUrl);
        client->m_env = client->m_ownEnv.get();
    } else {
        client->m_env = &Env::instance();
    }

    // 1. The jar.
    if (!options.cookieDir.isEmpty()) {
        client->m_ownJar = AppCookieJar::open(options.cookieDir, error);
        client->m_jar = client->m_ownJar.get();
    } else {
        client->m_jar = AppCookieJar::instance(error);
    }
    if (!client->m_jar)
        return nullptr;

    // 2. A session stored for one host is present for the other too.
    client->m_failover = std::make_unique<HostFailover>(*client->m_env, *client->m_jar);
    client->m_failover->syncCookies();

    // 3, 4. Version and build, then the default headers in their order.
    client->m_headers = {{"Accept", "application/json"}, {"User-Agent", userAgent().toUtf8()}};
    client->m_headers += DeviceInfoService::instance().headers();

    // 5. The client itself: relative paths go to env().activeProdBaseUrl(); redirects are answers.
    client->m_nam = std::make_unique<QNetworkAccessManager>();
    client->m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    client->m_nam->setCookieJar(nullptr);
    client->m_connectTimeout = options.connectTimeout;
    client->m_sendTimeout = options.sendTimeout;
    client->m_receiveTimeout = options.receiveTimeout;

    // 6. The interceptors run in _dispatch: cookie handler, session-end hook, host failover.
    // 7. Every connection trusts exactly the pinned roots (sslConfiguration(), at the first request).
    client->m_trustedRoots = std::move(options.trustedRoots);
    return client;
}

QSslConfiguration ApiClient::sslConfiguration() const
{
    if (!m_ssl)
        m_ssl = CertPinning::createSecurityContext(m_trustedRoots ? *m_trustedRoots : CertPinning::defaultRoots());
    return *m_ssl;
}

QNetworkRequest ApiClient::_baseRequest() const
{
    if (!m_baseRequest) {
        QNetworkRequest req;
        req.setSslConfiguration(sslConfiguration());
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        for (const auto &[name, value] : std::as_const(m_headers))
            req.setRawHeader(name, value);
        m_baseRequest = std::move(req);
    }
    return *m_baseRequest;
}

QNetworkRequest ApiClient::_baseRequestWith(const QList<QNetworkCookie> &cookies) const
{
    if (cookies.isEmpty())
        return _baseRequest();
    if (!m_cookieRequest || m_cookieRequest->cookies != cookies) {
        QNetworkRequest req = _baseRequest();
        // Given as cookies, Qt writes "name=value; ..." itself; given as text, it would parse the text back into
        // cookies.
        req.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
        m_cookieRequest = CookieRequest{cookies, std::move(req)};
    }
    return m_cookieRequest->request;
}

void ApiClient::setOnUnauthorized(std::function<void(const QString &)> hook)
{
    unauthorizedHook() = std::move(hook);
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::get(QString path, RequestOptions options)
{
    return _mapped({"GET", std::move(path), {}, {}, std::move(options), {}, {}});
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::post(QString path, nlohmann::ordered_json body, RequestOptions options)
{
    QByteArray bytes = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QByteArray type = body.is_null() ? QByteArray() : QByteArray("application/json");
    return _mapped({"POST", std::move(path), std::move(bytes), std::move(type), std::move(options), {}, {}});
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::put(QString path, nlohmann::ordered_json body, RequestOptions options)
{
    QByteArray bytes = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QByteArray type = body.is_null() ? QByteArray() : QByteArray("application/json");
    return _mapped({"PUT", std::move(path), std::move(bytes), std::move(type), std::move(options), {}, {}});
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::del(QString path, nlohmann::ordered_json body, RequestOptions options)
{
    QByteArray bytes = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QByteArray type = body.is_null() ? QByteArray() : QByteArray("application/json");
    return _mapped({"DELETE", std::move(path), std::move(bytes), std::move(type), std::move(options), {}, {}});
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::send(QByteArray method, QString path, QByteArray body,
                                                    QByteArray contentType, RequestOptions options)
{
    return _mapped(
        {std::move(method), std::move(path), std::move(body), std::move(contentType), std::move(options), {}, {}});
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::download(QString path, QString filePath, ProgressCallback progress,
                                                        RequestOptions options)
{
    return _mapped({"GET", std::move(path), {}, {}, std::move(options), std::move(filePath), std::move(progress)});
}

QCoro::Task<ApiClient::Outcome> ApiClient::fetch(QByteArray method, QString path, QByteArray body,
                                                 QByteArray contentType, RequestOptions options)
{
    return _dispatch(
        {std::move(method), std::move(path), std::move(body), std::move(contentType), std::move(options), {}, {}});
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::_mapped(Request request)
{
    Outcome outcome = co_await _dispatch(std::move(request));
    if (auto *failure = std::get_if<HttpFailure>(&outcome))
        co_return ApiResult<ApiResponse>::failure(mapError(*failure));
    co_return ApiResult<ApiResponse>::success(std::get<ApiResponse>(std::move(outcome)));
}

QUrl ApiClient::_urlFor(const Request &request) const
{
    const bool absolute = request.path.startsWith(u"https://", Qt::CaseInsensitive) ||
                          request.path.startsWith(u"http://", Qt::CaseInsensitive);
    QString address = absolute ? request.path : m_env->activeProdBaseUrl() + request.path;
    // QUrlQuery leaves "+" and other delimiters as they are, so every name and value is encoded here.
    const auto &query = request.options.query;
    for (qsizetype i = 0; i < query.size(); ++i) {
        address += (i == 0 && !address.contains(u'?')) ? u'?' : u'&';
        address += QString::fromLatin1(QUrl::toPercentEncoding(query[i].first)) + u'=' +
                   QString::fromLatin1(QUrl::toPercentEncoding(query[i].second));
    }
    if (address != m_lastAddress) {
        m_lastUrl = QUrl(address, QUrl::TolerantMode);
        m_lastAddress = std::move(address);
    }
    return m_lastUrl;
}

QCoro::Task<ApiClient::Outcome> ApiClient::_dispatch(Request request)
{
    if (request.options.cancel && request.options.cancel->isCancelled())
        co_return timeoutFailure(ReplyTimeouts::AbortReason::Cancelled);

    // Each request remembers the base it was sent to, for the failover below.
    const QString base = m_env->activeProdBaseUrl();
    const QUrl url = _urlFor(request);
    Outcome outcome = co_await _transport(request, url);

    const ApiResponse *answer = std::get_if<ApiResponse>(&outcome);
    if (const auto *failure = std::get_if<HttpFailure>(&outcome); failure && failure->response)
        answer = &*failure->response;

    // Cookie handler, answer side: also for failures that carry an answer.
    if (answer) {
        QList<QNetworkCookie> cookies;
        for (const auto &[name, value] : answer->headers) {
            if (name.compare("set-cookie", Qt::CaseInsensitive) == 0)
                cookies += QNetworkCookie::parseCookies(value);
        }
        if (!cookies.isEmpty()) {
            m_jar->setCookiesFromUrl(cookies, url);
            // A renewed session replaces the other host's copy, so a later failover does not send an ended one.
            m_failover->carryChanges(cookies, url);
        }
    }

    // Session-end hook: before the caller sees the answer, which passes on unchanged.
    if (answer && answer->status == 401 && request.path.startsWith(u"/api/")) {
        if (const auto &hook = unauthorizedHook())
            hook(_extractCode(jsonOf(*answer)));
    }

    // Host failover: failures at the connection level only, at most one retry per request. Only the first request
    // to fail on a base switches; others that failed on that base retry on the host already active.
    if (const auto *failure = std::get_if<HttpFailure>(&outcome);
        failure && HostFailover::qualifies(*failure) && !request.options.extra.value(kHostRetried).toBool()) {
        if (m_env->activeProdBaseUrl() == base)
            m_failover->switchHost();
        request.options.extra.insert(kHostRetried, true);
        // The retry passes every interceptor again; its answer or its failure replaces the first failure.
        co_return co_await _dispatch(std::move(request));
    }
    co_return outcome;
}

QCoro::Task<ApiClient::Outcome> ApiClient::_transport(Request request, QUrl url)
{
    // Cookie handler, request side. The headers go in the same order as ever: the client's own, the request's
    // extra ones, the cookies; without extra headers a kept request that already holds these cookies is reused.
    const QList<QNetworkCookie> cookies = m_jar->cookiesForUrl(url);
    QNetworkRequest req;
    if (request.options.headers.isEmpty()) {
        req = _baseRequestWith(cookies);
    } else {
        req = _baseRequest();
        for (const auto &[name, value] : std::as_const(request.options.headers))
            req.setRawHeader(name, value);
        // Given as cookies, Qt writes "name=value; ..." itself; given as text, it would parse the text back into
        // cookies.
        if (!cookies.isEmpty())
            req.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
    }
    req.setUrl(url);
    if (!request.contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);

    // Qt sends a request again on its own when the connection closes before the answer. For a method that is not
    // idempotent the body goes through a device that cannot be rewound, so Qt fails the request instead of
    // sending it twice.
    static const QByteArrayList kIdempotent = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"};
    QNetworkReply *reply = nullptr;
    if (kIdempotent.contains(request.method)) {
        reply = request.body.isEmpty() ? m_nam->sendCustomRequest(req, request.method)
                                       : m_nam->sendCustomRequest(req, request.method, request.body);
    } else {
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        req.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto *device = new OneShotBody(request.body);
        reply = m_nam->sendCustomRequest(req, request.method, device);
        device->setParent(reply);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // Destroyed before the reply: its connections capture this frame's locals.
    ReplyTimeouts watch(reply, m_connectTimeout, m_sendTimeout,
                        request.options.receiveTimeout.value_or(m_receiveTimeout), !request.body.isEmpty());
    if (request.options.cancel)
        QObject::connect(request.options.cancel->state(), &CancelTokenState::cancelRequested, &watch,
                         &ReplyTimeouts::cancel);

    // A download streams a 2xx body into the part file; anything else stays in memory.
    const bool isDownload = !request.downloadPath.isEmpty();
    const QString partPath = request.downloadPath + QStringLiteral(".part");
    std::unique_ptr<QFile> part;
    bool streaming = false;
    bool writeFailed = false;
    if (isDownload) {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &watch, [&, reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (streaming || status < 200 || status > 299)
                return;
            part = std::make_unique<QFile>(partPath);
            if (!part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                writeFailed = true;
                reply->abort();
                return;
            }
            part->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            streaming = true;
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &watch, [&, reply] {
            if (!streaming || writeFailed)
                return;
            if (part->write(reply->readAll()) < 0) {
                writeFailed = true;
                reply->abort();
            }
        });
        if (request.progress) {
            QObject::connect(reply, &QNetworkReply::downloadProgress, &watch, [&](qint64 received, qint64 total) {
                if (streaming)
                    request.progress(received, total);
            });
        }
    }

    // Awaited on the reply itself: one connection to finished, no task of its own.
    co_await reply;
    watch.markFinished();

    const auto dropPart = [&] {
        if (part) {
            part->close();
            part->remove();
        }
    };

    if (watch.abortReason() != ReplyTimeouts::AbortReason::None) {
        dropPart();
        co_return timeoutFailure(watch.abortReason());
    }
    if (writeFailed) {
        dropPart();
        co_return HttpFailure{HttpFailure::Kind::Unknown, HttpFailure::Cause::None,
                              u"Cannot write " + QFileInfo(request.downloadPath).fileName(),
                              QNetworkReply::UnknownContentError, std::nullopt};
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A connection, TLS or proxy error (codes below 200) after the head arrived means the body was cut off: that
    // is a failure, not an answer, or a cut-off 200 would pass for a complete one.
    const QNetworkReply::NetworkError replyError = reply->error();
    const bool cutOff = replyError != QNetworkReply::NoError && replyError < QNetworkReply::ContentAccessDenied;
    if ((!statusAttribute.isValid() && replyError != QNetworkReply::NoError) || cutOff) {
        dropPart();
        co_return classify(*reply, watch);
    }

    // An answer. Qt also sets error() on 4xx and 5xx; only the status counts.
    ApiResponse response;
    response.status = statusAttribute.toInt();
    response.url = url;
    const QList<QNetworkReply::RawHeaderPair> &heads = reply->rawHeaderPairs();
    response.headers.reserve(heads.size());
    for (const auto &pair : heads) {
        // Qt joins repeated headers with "\n" (Set-Cookie, ...); keep them as separate headers.
        if (!pair.second.contains('\n')) {
            response.headers.append(pair);
            continue;
        }
        for (const QByteArray &value : pair.second.split('\n'))
            response.headers.append({pair.first, value});
    }
    if (streaming) {
        if (part->write(reply->readAll()) < 0)
            writeFailed = true;
    } else {
        response.body = reply->readAll();
    }
    if (request.options.responseType == RequestOptions::ResponseType::Json)
        response.json = decodeBody(response.body, response.header("Content-Type"));

    const bool accepted =
        response.status > 0 &&
        (request.options.acceptStatus ? request.options.acceptStatus(response.status) : response.status <= 499);
    if (!accepted) {
        dropPart();
        HttpFailure failure{HttpFailure::Kind::BadResponse, HttpFailure::Cause::None,
                            u"Request failed (" + QString::number(response.status) + u").", reply->error(),
                            std::move(response)};
        co_return failure;
    }
    if (streaming) {
        part->close();
        if (writeFailed || (QFile::exists(request.downloadPath) && !QFile::remove(request.downloadPath)) ||
            !part->rename(request.downloadPath)) {
            part->remove();
            co_return HttpFailure{HttpFailure::Kind::Unknown, HttpFailure::Cause::None,
                                  u"Cannot write " + QFileInfo(request.downloadPath).fileName(),
                                  QNetworkReply::UnknownContentError, std::nullopt};
        }
    }
    co_return response;
}

ApiError ApiClient::mapError(const HttpFailure &failure)
{
    using Kind = HttpFailure::Kind;
    if (failure.cause == HttpFailure::Cause::Tls)
        return {0, QStringLiteral("Secure connection could not be verified."), QStringLiteral("pin_failed"), {}};
    if (failure.cause == HttpFailure::Cause::Socket)
        return {0, QStringLiteral("No internet connection."), QStringLiteral("network"), {}};
    if (!failure.response) {
        if (failure.kind == Kind::ConnectTimeout || failure.kind == Kind::SendTimeout ||
            failure.kind == Kind::ReceiveTimeout)
            return {0, QStringLiteral("Request timed out."), QStringLiteral("timeout"), {}};
        return {0,
                failure.message.isEmpty() ? QStringLiteral("Network error.") : failure.message,
                QStringLiteral("network"),
                {}};
    }
    return answerError(*failure.response);
}

ApiError ApiClient::mapError(const PlainFailure &failure)
{
    return {0, u"Exception: " + failure.text, QStringLiteral("unknown"), {}};
}

ApiError ApiClient::mapError(const std::exception &error)
{
    return mapError(PlainFailure{QString::fromUtf8(error.what())});
}

ApiError ApiClient::mapError(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return mapError(e);
    } catch (...) {
    }
    return {0, QStringLiteral("Exception: unknown failure"), QStringLiteral("unknown"), {}};
}

QString ApiClient::_extractCode(const nlohmann::ordered_json &body)
{
    if (!body.is_object())
        return QStringLiteral("unauthenticated");
    if (const auto *value = firstOf(body, {"error", "code"}))
        return JsonRead::text(*value, JsonRead::kAllAsJson);
    return QStringLiteral("unauthenticated");
}

nlohmann::ordered_json ApiClient::jsonOf(const ApiResponse &response)
{
    if (!response.json.is_null() || response.body.isEmpty())
        return response.json;
    auto parsed = parseAnswer(response.body);
    return parsed.is_discarded() ? nlohmann::ordered_json() : parsed;
}

nlohmann::ordered_json ApiClient::answerJson(const ApiResponse &response)
{
    if (!response.json.is_null())
        return response.json;
    return decodeBody(response.body, response.header("Content-Type"));
}
