#include "core/offline/sync/sync_payload.h"

#include <QUuid>

#include <cstring>

#include "core/offline/db/db_json.h"
#include "core/offline/db/sql/sql_connection.h"

#include <sqlite3.h>

namespace {
void containsText(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *haystack = sqlite3_value_text(argv[0]);
    const int haystackSize = sqlite3_value_bytes(argv[0]);
    const auto *needle = sqlite3_value_text(argv[1]);
    const int needleSize = sqlite3_value_bytes(argv[1]);
    if (!haystack || !needle) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_int(context, memmem(haystack, size_t(haystackSize), needle, size_t(needleSize)) != nullptr);
}
} // namespace

namespace SyncPayload {

void installMatcher(SqlConnection &db)
{
    db.throwOnError(sqlite3_create_function_v2(db.handle(), "contains_text", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                               nullptr, &containsText, nullptr, nullptr, nullptr));
}

QString member(const char *key, const QString &value)
{
    return DbJson::compact(json(key)) + u':' + DbJson::compact(json(value.toStdString()));
}

QString blockMarker(const QString &blockId)
{
    return member("_local_block_id", blockId);
}

QString localIdMarker(const QString &localId)
{
    return member("_local_id", localId);
}

QString questionMarker(qint64 questionId)
{
    return QStringLiteral("\"question_id\":") + QString::number(questionId) + u',';
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

json withOwnerAndUuid(json payload, const QString &ownerEmail, const std::optional<json> &uuid)
{
    if (!payload.is_object())
        payload = json::object();
    json opUuid;
    if (uuid && !uuid->is_null()) {
        opUuid = *uuid;
    } else if (const auto own = payload.find("_op_uuid"); own != payload.end() && !own->is_null()) {
        opUuid = *own;
    } else {
        opUuid = newUuid().toStdString();
    }
    payload.erase("_owner");
    payload.erase("_op_uuid");
    payload["_owner"] = ownerEmail.trimmed().toLower().toStdString();
    payload["_op_uuid"] = std::move(opUuid);
    return payload;
}

} // namespace SyncPayload
