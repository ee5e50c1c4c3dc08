#pragma once

#include "core/api/api_error.h"
#include "core/api/api_response.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct DbError;

// How the services read an answer of the study service and the failures they report beside the client's own: the
// status, the body as an object or a list, the {"ok": true} envelope, and the errors of an answer that is not taken,
// of an answer of the wrong shape and of the local database.
namespace ServiceAnswer {
using Json = nlohmann::ordered_json;

// A status in 200-299.
bool is2xx(int status);

// Which statuses an answer may have to be read.
enum class Accept { only200, any2xx };
// The answer's JSON (ApiClient::jsonOf) when its status is accepted and it is an object; none otherwise.
std::optional<Json> object(const ApiResponse &response, Accept accept = Accept::only200);
// The same for a list.
std::optional<Json> list(const ApiResponse &response, Accept accept = Accept::only200);

// Status 200 with a JSON object whose "ok" is the value true: the envelope of the session and account routes.
bool isOk(const ApiResponse &response);

// An answer the caller does not take, as the client maps it: its status, and the code and message the body gives
// ("unknown" and "Request failed (<status>)." without them).
ApiError answerError(const ApiResponse &response);
// A failure of the service's own making, such as an answer of the wrong shape: status 0, code "unknown", the text
// "Exception: <what>".
ApiError shapeError(const QString &what);
// A failure of the local database, reported as shapeError reports its message.
ApiError localError(const DbError &error);
// A failure without an answer: status 0, code "network".
ApiError networkError(const QString &message);
} // namespace ServiceAnswer
