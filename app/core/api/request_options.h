#pragma once

#include "core/api/cancel_token.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

// What a caller may set for one request; every field has the client's default.
struct RequestOptions {
    enum class ResponseType { Json, Bytes, Text };

    // Appended to the address as name=value pairs in this order; names and values are percent-encoded here.
    QList<QPair<QString, QString>> query;
    // Replaces the client's receive time-out (inactivity while the answer arrives) for this request.
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // Which statuses are answers; the rest fail the request carrying the answer. Default: every status up to 499.
    std::function<bool(int status)> acceptStatus;
    std::optional<CancelToken> cancel;
    ResponseType responseType = ResponseType::Json;
    // Extra request headers, sent after the client's own.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Per-request data that the interceptors read and write ("torvane_host_retried").
    QVariantMap extra;
};
