#include "core/api/http_failure.h"

namespace {
QString kindName(HttpFailure::Kind kind)
{
    switch (kind) {
    case HttpFailure::Kind::ConnectTimeout:
        return QStringLiteral("connect timeout");
    case HttpFailure::Kind::SendTimeout:
        return QStringLiteral("send timeout");
    case HttpFailure::Kind::ReceiveTimeout:
        return QStringLiteral("receive timeout");
    case HttpFailure::Kind::BadCertificate:
        return QStringLiteral("bad certificate");
    case HttpFailure::Kind::BadResponse:
        return QStringLiteral("bad response");
    case HttpFailure::Kind::Cancelled:
        return QStringLiteral("cancelled");
    case HttpFailure::Kind::ConnectionError:
        return QStringLiteral("connection error");
    case HttpFailure::Kind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}
} // namespace

QString HttpFailure::toString() const
{
    QString text = u"HttpFailure(" + kindName(kind);
    if (response)
        text += u", " + QString::number(response->status);
    text += u")";
    if (!message.isEmpty())
        text += u": " + message;
    return text;
}
