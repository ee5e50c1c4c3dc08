#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

class SqlConnection;

// The text form of queued operations and the exact texts by which rows are found in it. Payloads are compact JSON
// with the writer's key order, so a key and its value always appear as one fixed text; lookups test for that text
// as an exact substring (contains_text below), never with LIKE, so "_" and "%" in an id match only themselves.
namespace SyncPayload {
using json = nlohmann::ordered_json;

// Makes contains_text(haystack, needle) available on the connection: true when needle occurs in haystack, byte for
// byte. It answers exactly what instr(haystack, needle) > 0 answers for texts, without instr's compare at every
// position, which made a scan of a long queue slow. Installing it again is harmless.
void installMatcher(SqlConnection &db);

// `"<key>":<value as JSON>`: the value is escaped exactly as the payload writer escapes it.
QString member(const char *key, const QString &value);
// `"_local_block_id":"<id>"`: operations that belong to the block known by that id.
QString blockMarker(const QString &blockId);
// `"_local_id":"<id>"`: the operation that creates the thing with that local id.
QString localIdMarker(const QString &localId);
// `"question_id":<id>,` as a block_answer payload holds it (question_id is never its last key).
QString questionMarker(qint64 questionId);

// The stored form of a payload: a copy with `_owner` (the e-mail trimmed and lower-cased) and then `_op_uuid` as the
// last two keys. The uuid is `uuid` when given, else the payload's own non-null `_op_uuid`, else a new version-4
// UUID.
json withOwnerAndUuid(json payload, const QString &ownerEmail, const std::optional<json> &uuid = std::nullopt);

QString newUuid();
} // namespace SyncPayload
