#pragma once

#include "core/api/api_response.h"

#include <QNetworkReply>
#include <QString>

#include <optional>

// A request of the HTTP client that did not end in an accepted answer. The kind says at which stage it failed; the
// cause says what lay underneath (a socket or TLS failure), because the failover and the error mapping look at the
// cause before the kind.
struct HttpFailure {
    enum class Kind {
        ConnectTimeout,
        SendTimeout,
        ReceiveTimeout,
        BadCertificate,
        BadResponse, // an answer that is not accepted (a status of 500 or more, no status, or one the call refused)
        Cancelled,
        ConnectionError,
        Unknown,
    };
    enum class Cause { None, Socket, Tls };

    Kind kind = Kind::Unknown;
    Cause cause = Cause::None;
    QString message;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    // The answer, when the failure carries one.
    std::optional<ApiResponse> response;

    QString toString() const;
};
