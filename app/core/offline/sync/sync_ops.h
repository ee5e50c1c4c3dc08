#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// The operations of the sync queue, each once: the payload its writer stores, the body of the direct call the
// writer makes while online, the request its replay sends and what follows a delivered replay. The question and
// saved-media services build their payloads and online bodies here, the sync service its replays.
namespace SyncOps {
using Json = nlohmann::ordered_json;

enum class Type {
    blockStart,
    blockAnswer,
    blockTimer,
    blockComplete,
    blockDelete,
    favToggle,
    noteSave,
    reflection,
    highlightAdd,
    highlightDelete,
    savedMediaAdd,
    savedMediaDelete,
};

// How a value goes into a request body.
enum class Send {
    copied,      // under the same name; null when the values lack it
    whenPresent, // only when the values hold it with a value other than null
    trueOrFalse, // true when the values hold the value true, else false
};
struct Key {
    const char *name;
    Send send;
};

// Where the request goes.
enum class Target {
    path,       // the operation's path
    block,      // the operation's path; the body begins with "block_id", the block that the payload names by
                // "_local_block_id" (or "block_id") resolved to the id the service knows
    highlight,  // DELETE on the highlight row's server id (the payload's id itself when there is no row)
    savedMedia, // DELETE on the saved item's server id; nothing is sent when its row is gone
};

// What a delivered replay does locally; the sync service carries it out.
enum class After {
    nothing,
    rekeyBlock,            // the answered "block_id" becomes the block's id in its rows, queued payloads and filters
    markResponseSynced,    // the answer's local row is "synced" unless another answer to it waits
    markRowSynced,         // the note, favourite or reflection row is "synced" while it holds the delivered value
    setHighlightServerId,  // the answered "id" becomes the highlight row's server id
    setSavedMediaServerId, // the answered integer "id" becomes the saved item's server id
    purgeSavedMedia,       // the deleted saved item's row goes
};

struct Op {
    Type type;
    QString name; // the op_type
    QByteArray method = "POST";
    QString path{}; // empty for the targets resolved from rows
    Target target = Target::path;
    // The payload's first key, the writer's local id of what the operation creates or belongs to; none when null.
    const char *localKey = nullptr;
    // The payload's other keys, in their stored order; each is stored when the writer's values hold it.
    std::vector<const char *> queued{};
    std::vector<Key> replay{};
    // The direct call's body where it differs from the replay's; the direct call never sends op_uuid.
    std::optional<std::vector<Key>> online{};
    // The replay sends the payload's _op_uuid as op_uuid (the operations that create something).
    bool sendsOpUuid = false;
    // The replay sends "elapsed_seconds" as the local block holds it at send time.
    bool sendsElapsed = false;
    // A payload key whose text must not be empty; without it nothing is sent and the operation counts as delivered.
    const char *needs = nullptr;
    After after = After::nothing;
};

const Op &op(Type type);
// None for an op_type this build does not know.
const Op *find(const QString &name);

// The stored payload (before its owner and operation id): localId under the operation's local key, then each
// queued key that the values hold, in the table's order.
Json payload(const Op &op, const QString &localId, const Json &values);
// The body of the direct call: the block id first for a block target, then the online keys (or the replay's).
Json onlineBody(const Op &op, const Json &values, const QString &blockId = {});
// The body of a replay of the stored payload: the resolved block id first for a block target, then the replay keys,
// elapsed when the operation sends it, op_uuid when it sends one and the payload holds one. Null for a DELETE.
Json replayBody(const Op &op, const Json &payload, const QString &blockId, std::optional<qint64> elapsed);
} // namespace SyncOps
