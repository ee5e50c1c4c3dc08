#pragma once

#include <QString>

#include <optional>

// A failed server call as a service reports it: the answer's status (0 when there was no answer), a text a screen
// may show, a short machine-readable code and, when the service asked for it, how long to wait before retrying.
struct ApiError {
    int statusCode = 0;
    QString message;
    QString code;
    std::optional<int> retryAfter;

    // "ApiError(<statusCode>, <code>): <message>"
    QString toString() const;

    friend bool operator==(const ApiError &, const ApiError &) = default;
};
