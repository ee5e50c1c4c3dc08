#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

// One answer of the study service, whatever its status.
struct ApiResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The body as received (for a download: empty, the body is in the file).
    QByteArray body;
    // The decoded body when JSON was asked for (the default): the JSON value of a JSON answer (an object, a list, a
    // text, a number), the body as a JSON text when the answer is not JSON (or does not parse, or nests deeper than
    // ApiClient::kMaxAnswerDepth), null when empty.
    // Always null when bytes or text were asked for.
    nlohmann::ordered_json json;
    QUrl url;

    // Case-insensitive; the first value, empty when missing.
    QByteArray header(const QByteArray &name) const;
    QString text() const { return QString::fromUtf8(body); }
};
