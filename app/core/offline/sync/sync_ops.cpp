#include "core/offline/sync/sync_ops.h"

namespace SyncOps {
namespace {
using enum Send;

const std::vector<Op> &table()
{
    // The payloads are those the writers have always stored, the bodies those the service has always received. The
    // order is that of Type.
    static const std::vector<Op> ops{
        {.type = Type::blockStart,
         .name = QStringLiteral("block_start"),
         .path = QStringLiteral("/api/block/start"),
         .localKey = "_local_id",
         .queued = {"step", "total_questions", "question_ids", "label", "is_exam_mode", "sec_per_question"},
         .replay = {{"step", copied},
                    {"total_questions", copied},
                    {"question_ids", copied},
                    {"label", copied},
                    {"is_exam_mode", trueOrFalse},
                    {"sec_per_question", whenPresent}},
         // Online, exam mode is named only when it is on, and the course item goes with the start.
         .online = std::vector<Key>{{"step", copied},
                                    {"total_questions", copied},
                                    {"question_ids", copied},
                                    {"label", copied},
                                    {"is_exam_mode", whenPresent},
                                    {"sec_per_question", whenPresent},
                                    {"cd_item_id", whenPresent}},
         .sendsOpUuid = true,
         .sendsElapsed = true,
         .after = After::rekeyBlock},
        {.type = Type::blockAnswer,
         .name = QStringLiteral("block_answer"),
         .path = QStringLiteral("/api/block/answer"),
         .target = Target::block,
         .localKey = "_local_block_id",
         .queued = {"question_id", "selected_answer", "is_correct", "step", "selected_answer_id"},
         .replay = {{"question_id", copied},
                    {"selected_answer", copied},
                    {"is_correct", copied},
                    {"step", copied},
                    {"selected_answer_id", whenPresent}},
         .sendsOpUuid = true,
         .after = After::markResponseSynced},
        {.type = Type::blockTimer,
         .name = QStringLiteral("block_timer"),
         .path = QStringLiteral("/api/block/timer"),
         .target = Target::block,
         .localKey = "_local_block_id",
         .queued = {"elapsed_seconds"},
         .replay = {{"elapsed_seconds", copied}}},
        {.type = Type::blockComplete,
         .name = QStringLiteral("block_complete"),
         .path = QStringLiteral("/api/block/complete"),
         .target = Target::block,
         .localKey = "_local_block_id",
         .queued = {"correct_count", "total_questions"},
         .replay = {{"correct_count", copied}, {"total_questions", copied}}},
        {.type = Type::blockDelete,
         .name = QStringLiteral("block_delete"),
         .path = QStringLiteral("/api/account/delete-block"),
         .queued = {"block_id"},
         .replay = {{"block_id", copied}},
         .needs = "block_id"},
        {.type = Type::favToggle,
         .name = QStringLiteral("fav_toggle"),
         .path = QStringLiteral("/api/fav/toggle"),
         .queued = {"question_id", "step", "favorited"},
         .replay = {{"question_id", copied}, {"step", copied}, {"favorited", whenPresent}},
         // Online the service decides the new state.
         .online = std::vector<Key>{{"question_id", copied}, {"step", copied}},
         .after = After::markRowSynced},
        {.type = Type::noteSave,
         .name = QStringLiteral("note_save"),
         .path = QStringLiteral("/api/note"),
         .queued = {"question_id", "step", "note"},
         .replay = {{"question_id", copied}, {"step", copied}, {"note", copied}},
         .after = After::markRowSynced},
        {.type = Type::reflection,
         .name = QStringLiteral("reflection"),
         .path = QStringLiteral("/api/reflection"),
         .queued = {"question_id", "qbank_id", "reason_code"},
         .replay = {{"question_id", copied}, {"qbank_id", copied}, {"reason_code", copied}},
         .after = After::markRowSynced},
        {.type = Type::highlightAdd,
         .name = QStringLiteral("highlight_add"),
         .path = QStringLiteral("/api/highlight"),
         .localKey = "_local_id",
         .queued = {"question_id", "step", "zone", "selected_text", "color"},
         .replay = {{"question_id", copied},
                    {"step", copied},
                    {"zone", copied},
                    {"selected_text", copied},
                    {"color", whenPresent}},
         .sendsOpUuid = true,
         .after = After::setHighlightServerId},
        {.type = Type::highlightDelete,
         .name = QStringLiteral("highlight_delete"),
         .method = "DELETE",
         .target = Target::highlight,
         .queued = {"highlight_id"},
         .needs = "highlight_id"},
        {.type = Type::savedMediaAdd,
         .name = QStringLiteral("saved_media_add"),
         .path = QStringLiteral("/api/saved-media"),
         .localKey = "_local_id",
         .queued = {"step", "question_id", "filename", "media_type", "bank_name", "note"},
         .replay = {{"step", copied},
                    {"question_id", copied},
                    {"filename", copied},
                    {"media_type", copied},
                    {"bank_name", copied},
                    {"note", copied}},
         .sendsOpUuid = true,
         .after = After::setSavedMediaServerId},
        {.type = Type::savedMediaDelete,
         .name = QStringLiteral("saved_media_delete"),
         .method = "DELETE",
         .target = Target::savedMedia,
         .localKey = "_local_id",
         .needs = "_local_id",
         .after = After::purgeSavedMedia},
    };
    return ops;
}

bool present(const Json &values, const char *key)
{
    const auto it = values.find(key);
    return it != values.end() && !it->is_null();
}

// The block first for a block target, then the keys.
Json body(const Op &op, const std::vector<Key> &keys, const Json &values, const QString &blockId)
{
    Json body = Json::object();
    if (op.target == Target::block)
        body["block_id"] = blockId.toStdString();
    for (const Key &key : keys) {
        const auto it = values.find(key.name);
        switch (key.send) {
        case copied:
            body[key.name] = it != values.end() ? *it : Json();
            break;
        case whenPresent:
            if (it != values.end() && !it->is_null())
                body[key.name] = *it;
            break;
        case trueOrFalse:
            body[key.name] = it != values.end() && *it == true;
            break;
        }
    }
    return body;
}
} // namespace

const Op &op(Type type)
{
    return table().at(size_t(type));
}

const Op *find(const QString &name)
{
    for (const Op &candidate : table()) {
        if (candidate.name == name)
            return &candidate;
    }
    return nullptr;
}

Json payload(const Op &op, const QString &localId, const Json &values)
{
    Json stored = Json::object();
    if (op.localKey)
        stored[op.localKey] = localId.toStdString();
    for (const char *key : op.queued) {
        if (const auto it = values.find(key); it != values.end())
            stored[key] = *it;
    }
    return stored;
}

Json onlineBody(const Op &op, const Json &values, const QString &blockId)
{
    return body(op, op.online ? *op.online : op.replay, values, blockId);
}

Json replayBody(const Op &op, const Json &payload, const QString &blockId, std::optional<qint64> elapsed)
{
    // A DELETE names its item in its path and carries no body.
    if (op.method == "DELETE")
        return Json();
    Json replayed = body(op, op.replay, payload, blockId);
    if (op.sendsElapsed && elapsed)
        replayed["elapsed_seconds"] = *elapsed;
    if (op.sendsOpUuid && present(payload, "_op_uuid"))
        replayed["op_uuid"] = payload["_op_uuid"];
    return replayed;
}
} // namespace SyncOps
