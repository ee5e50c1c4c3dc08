// Blocks, answers, favourites, notes, reflections and highlights: the rows of the user's own work in a bank.
#include "core/offline/offline_db.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "core/offline/db/block_rekey.h"
#include "core/offline/db/db_rows.h"
#include "core/offline/db/instant_sql.h"
#include "core/offline/db/local_rows.h"
#include "core/offline/offline_key_manager.h"
#include "core/offline/db/sql/sql_statement.h"
#include "core/offline/db/sql/sql_transaction.h"
#include "core/offline/sync/sync_payload.h"
#include "core/offline/sync/sync_queue_rows.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"

namespace {
using json = nlohmann::ordered_json;

// The keys of the result of getReflectionCounts. A code missing here can still be stored but is
// not counted.
const char *const kReasonCodes[] = {"knowledge_gap", "memory_lapse", "misread", "self_doubt"};

// The matcher has to be on the connection before LocalRows::deleteBlock, which searches the queued
// payloads. One transaction covers answers, block and operations, so no operation is left behind
// for a block that is gone.
void deleteBlockRows(SqlConnection &db, const QString &blockId)
{
    SyncPayload::installMatcher(db);
    SqlTransaction transaction(db);
    LocalRows::deleteBlock(db, blockId);
    transaction.commit();
}

// Values that cannot be read as integers are dropped, so the result may be shorter than the rows.
// The column must be part of the query, since reading an absent key of a const row is undefined in
// nlohmann json.
std::vector<qint64> integers(const std::vector<DbRow> &rows, const char *column)
{
    std::vector<qint64> values;
    values.reserve(rows.size());
    for (const auto &row : rows) {
        if (const auto value = JsonRead::integer(row[column], JsonRead::kNumbersOrTexts))
            values.push_back(*value);
    }
    return values;
}

// Trims the end only: "ab" followed by two blanks goes from length 4 to 2. An empty or blank text
// gives an empty one.
QString rightTrimmed(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}
} // namespace

// ---- blocks

QCoro::Task<DbResult<void>> OfflineDb::upsertBlock(DbRow row)
{
    return job<void>([row = std::move(row)](SqlConnection &db) { LocalRows::upsertBlock(db, row); }, "upsertBlock");
}

QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getLocalBlockRow(QString localId)
{
    return job<std::optional<DbRow>>(
        [localId](SqlConnection &db) {
            return DbRows::first(db, QStringLiteral("SELECT * FROM local_blocks WHERE local_id = ? LIMIT 1"),
                                 {localId});
        },
        "getLocalBlockRow");
}

// The caller may hold either form of the id, so the same text is bound for both columns.
QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getBlockById(QString id)
{
    return job<std::optional<DbRow>>(
        [id](SqlConnection &db) {
            return DbRows::first(
                db, QStringLiteral("SELECT * FROM local_blocks WHERE local_id = ? OR server_id = ? LIMIT 1"), {id, id});
        },
        "getBlockById");
}

// None has two meanings here: there is no such block, or the block has no server id yet.
QCoro::Task<DbResult<std::optional<QString>>> OfflineDb::getServerId(QString localId)
{
    return job<std::optional<QString>>(
        [localId](SqlConnection &db) -> std::optional<QString> {
            const auto row = DbRows::first(
                db, QStringLiteral("SELECT server_id FROM local_blocks WHERE local_id = ? LIMIT 1"), {localId});
            if (!row || (*row)["server_id"].is_null())
                return std::nullopt;
            return JsonRead::idText((*row)["server_id"], JsonRead::kNumbersAsJson);
        },
        "getServerId");
}

// Returns the blocks with counts taken from the stored answers. A block with 10 answers, 7 of them
// correct, gets correct_count 7 in place of the column's value, plus answered_count 10, which is
// not read from local_blocks. One grouped query serves all blocks, so the number of statements
// does not grow with them.
QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::getBlocksForStep(QString stepKey)
{
    return job<std::vector<DbRow>>(
        [stepKey](SqlConnection &db) {
            auto blocks = db.query(
                QStringLiteral("SELECT * FROM local_blocks WHERE step_key = ? ORDER BY created_at DESC"), {stepKey});
            const auto counts =
                db.query(QStringLiteral("SELECT block_local_id, COUNT(*) AS answered, "
                                        "SUM(CASE WHEN is_correct = 1 THEN 1 ELSE 0 END) AS correct "
                                        "FROM local_responses WHERE step_key = ? GROUP BY block_local_id"),
                         {stepKey});
            // The pair holds answered first and correct second.
            QHash<QString, std::pair<qint64, qint64>> byBlock;
            for (const auto &count : counts)
                byBlock.insert(JsonRead::idText(count["block_local_id"], JsonRead::kNumbersAsJson),
                               {JsonRead::integer(count["answered"], JsonRead::kNumbersOrTexts).value_or(0),
                                JsonRead::integer(count["correct"], JsonRead::kNumbersOrTexts).value_or(0)});
            for (auto &block : blocks) {
                const auto it = byBlock.constFind(JsonRead::idText(block["local_id"], JsonRead::kNumbersAsJson));
                // A block without answers keeps its stored correct_count and gets no
                // answered_count key, so a reader must allow for its absence.
                if (it == byBlock.constEnd())
                    continue;
                block["correct_count"] = it->second;
                block["answered_count"] = it->first;
            }
            return blocks;
        },
        "getBlocksForStep");
}

QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::getAllBlocks()
{
    return job<std::vector<DbRow>>(
        [](SqlConnection &db) {
            return db.query(QStringLiteral("SELECT * FROM local_blocks ORDER BY created_at DESC"));
        },
        "getAllBlocks");
}

QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getNewestBlock()
{
    return job<std::optional<DbRow>>(
        [](SqlConnection &db) {
            // Registers time_instant for the query below and must outlive it, so it needs a name
            // although nothing else refers to it.
            const InstantSql::Installed instants(db);
            // Sorting by the text alone would mix the stored forms up. On one day in a +02:00
            // zone, a zone-less 11:00:00 is 09:00 UTC and so older than 10:00:00Z, though its text
            // sorts higher. Texts that are no time give null, which SQLite puts last in descending
            // order, and created_at settles equal instants.
            return DbRows::first(db,
                                 QStringLiteral("SELECT * FROM local_blocks "
                                                "ORDER BY time_instant(created_at) DESC, created_at DESC LIMIT 1"),
                                 {});
        },
        "getNewestBlock");
}

// An unknown block and one without a stored time both give 0.
QCoro::Task<DbResult<qint64>> OfflineDb::getBlockElapsed(QString localId)
{
    return job<qint64>(
        [localId](SqlConnection &db) {
            const auto value = db.scalar(
                QStringLiteral("SELECT elapsed_seconds FROM local_blocks WHERE local_id = ? LIMIT 1"), {localId});
            return JsonRead::integer(value, JsonRead::kNumbersOrTexts).value_or(0);
        },
        "getBlockElapsed");
}

// Replaces the stored value and does not add to it, so the caller passes the total. The
// sync_status is not touched.
QCoro::Task<DbResult<void>> OfflineDb::updateBlockElapsed(QString localId, qint64 seconds)
{
    return job<void>(
        [localId, seconds](SqlConnection &db) {
            db.execute(QStringLiteral("UPDATE local_blocks SET elapsed_seconds = ? WHERE local_id = ?"),
                       {seconds, localId});
        },
        "updateBlockElapsed");
}

QCoro::Task<DbResult<void>> OfflineDb::updateBlockCompletion(QString completedAt, qint64 correctCount, QString localId)
{
    return job<void>([completedAt, correctCount,
                      localId](SqlConnection &db) { LocalRows::completeBlock(db, completedAt, correctCount, localId); },
                     "updateBlockCompletion");
}

// Keeps the local id as the block's key and only notes the server's id beside it;
// migrateLocalBlockId is the one that changes the key.
QCoro::Task<DbResult<void>> OfflineDb::setBlockServerId(QString localId, QString serverId)
{
    return job<void>(
        [localId, serverId](SqlConnection &db) {
            db.execute(
                QStringLiteral("UPDATE local_blocks SET server_id = ?, sync_status = 'synced' WHERE local_id = ?"),
                {serverId, localId});
        },
        "setBlockServerId");
}

QCoro::Task<DbResult<void>> OfflineDb::migrateLocalBlockId(QString localId, QString serverId)
{
    return job<void>(
        [localId, serverId](SqlConnection &db) {
            // Equal ids need no move, and an empty server id would leave the block under an empty
            // key.
            if (localId == serverId || serverId.isEmpty())
                return;
            // The new key has to appear everywhere together, so a failure inside rekey must not
            // leave part of its changes behind.
            SqlTransaction transaction(db);
            BlockRekey::rekey(db, localId, serverId, true);
            transaction.commit();
        },
        "migrateLocalBlockId");
}

// Does the same as deleteBlockWithOps: the queued operations of the block go along with its rows.
QCoro::Task<DbResult<void>> OfflineDb::deleteLocalMirror(QString blockId)
{
    return job<void>([blockId](SqlConnection &db) { deleteBlockRows(db, blockId); }, "deleteLocalMirror");
}

QCoro::Task<DbResult<void>> OfflineDb::deleteBlockWithOps(QString blockId)
{
    return job<void>([blockId](SqlConnection &db) { deleteBlockRows(db, blockId); }, "deleteBlockWithOps");
}

// Wipes the user's work in a bank and the operations queued for it, and returns the local ids of
// the removed blocks. The questions and the bank's own row are not touched, so the bank stays
// downloaded. All of it is one transaction: on failure the caller gets no ids, as nothing was
// removed.
QCoro::Task<DbResult<QStringList>> OfflineDb::clearQbankProgress(QString stepKey)
{
    return job<QStringList>(
        [stepKey](SqlConnection &db) {
            // Needed before the first queue delete, because contains_text is not a function SQLite
            // brings along.
            SyncPayload::installMatcher(db);
            SqlTransaction transaction(db);
            QStringList removed;
            const auto blocks =
                db.query(QStringLiteral("SELECT local_id FROM local_blocks WHERE step_key = ?"), {stepKey});
            // Must run before local_blocks is emptied below, since the ids that lead to the queued
            // operations of each block are read from there.
            for (const auto &block : blocks) {
                const QString id = JsonRead::idText(block["local_id"], JsonRead::kNumbersAsJson);
                removed.append(id);
                SyncQueueRows::deleteForBlock(db, id);
            }
            // Operations naming the bank by its key; a reflection names it as qbank_id and stays, as do deletions
            // of things the service already has.
            db.execute(QStringLiteral("DELETE FROM sync_queue WHERE contains_text(payload, ?)"),
                       {SyncPayload::member("step", stepKey)});
            db.execute(QStringLiteral("DELETE FROM sync_queue WHERE contains_text(payload, ?)"),
                       {SyncPayload::member("step_key", stepKey)});
            for (const char *table : {"local_responses", "local_blocks", "local_favorites", "local_notes",
                                      "local_highlights", "local_reflections"})
                db.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table) +
                               QStringLiteral(" WHERE step_key = ?"),
                           {stepKey});
            transaction.commit();
            return removed;
        },
        "clearQbankProgress");
}

// ---- answers

QCoro::Task<DbResult<void>> OfflineDb::upsertResponse(DbRow row)
{
    return job<void>([row = std::move(row)](SqlConnection &db) { LocalRows::upsertResponse(db, row); },
                     "upsertResponse");
}

QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::getResponsesForBlock(QString blockLocalId)
{
    return job<std::vector<DbRow>>(
        [blockLocalId](SqlConnection &db) {
            return db.query(QStringLiteral("SELECT * FROM local_responses WHERE block_local_id = ?"), {blockLocalId});
        },
        "getResponsesForBlock");
}

// False covers both an answer already synced and no answer at all.
QCoro::Task<DbResult<bool>> OfflineDb::hasPendingResponse(QString blockLocalId, qint64 questionId)
{
    return job<bool>(
        [blockLocalId, questionId](SqlConnection &db) {
            return DbRows::exists(db,
                                  QStringLiteral("SELECT 1 FROM local_responses WHERE block_local_id = ? AND "
                                                 "question_id = ? AND sync_status = 'pending' LIMIT 1"),
                                  {blockLocalId, questionId});
        },
        "hasPendingResponse");
}

QCoro::Task<DbResult<bool>> OfflineDb::markResponseSynced(QString blockId, qint64 questionId)
{
    return job<bool>(
        [blockId, questionId](SqlConnection &db) { return LocalRows::markResponseSynced(db, blockId, questionId); },
        "markResponseSynced");
}

// ---- favourites

QCoro::Task<DbResult<void>> OfflineDb::upsertFavorite(QString stepKey, qint64 questionId, bool favorited,
                                                      std::optional<QString> createdAt,
                                                      std::optional<QString> syncStatus)
{
    // The time is taken at the call and not when the job runs, so waiting behind other jobs does
    // not shift it. A caller copying a row from elsewhere passes its own time and status.
    const QString created = createdAt.value_or(LocalTime::nowLocal());
    const QString status = syncStatus.value_or(QStringLiteral("pending"));
    return job<void>(
        [stepKey, questionId, favorited, created, status](SqlConnection &db) {
            LocalRows::upsertFavorite(db, stepKey, questionId, favorited, created, status);
        },
        "upsertFavorite");
}

// A favourite taken back still has a row, with is_favorited 0, so the flag is tested and not just
// the row's presence.
QCoro::Task<DbResult<bool>> OfflineDb::isFavorited(QString stepKey, qint64 questionId)
{
    return job<bool>(
        [stepKey, questionId](SqlConnection &db) {
            return DbRows::exists(db,
                                  QStringLiteral("SELECT 1 FROM local_favorites WHERE step_key = ? AND question_id = ? "
                                                 "AND is_favorited = 1 LIMIT 1"),
                                  {stepKey, questionId});
        },
        "isFavorited");
}

QCoro::Task<DbResult<std::vector<qint64>>> OfflineDb::getFavoriteIds(QString stepKey)
{
    return job<std::vector<qint64>>(
        [stepKey](SqlConnection &db) {
            return integers(db.query(QStringLiteral("SELECT question_id FROM local_favorites WHERE step_key = ? AND "
                                                    "is_favorited = 1"),
                                     {stepKey}),
                            "question_id");
        },
        "getFavoriteIds");
}

// Lists the favourites of a bank, newest first, each with a short plain text of its question. The
// join leaves out favourites whose question is not stored in offline_questions. A missing
// created_at sorts as an empty text and so comes last, and equal times are ordered by question id,
// highest first.
QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::getFavoritesWithPreview(QString stepKey)
{
    // Copied so that the job works on its own key and does not reach into this object.
    const QString key = m_key;
    return job<std::vector<DbRow>>(
        [stepKey, key](SqlConnection &db) {
            SqlStatement statement = db.prepare(
                QStringLiteral("SELECT q.question_id AS id, q.question_html AS qhtml, f.created_at AS created_at "
                               "FROM local_favorites f JOIN offline_questions q ON q.step_key = f.step_key AND "
                               "q.question_id = f.question_id WHERE f.step_key = ? AND f.is_favorited = 1 "
                               "ORDER BY COALESCE(f.created_at, '') DESC, q.question_id DESC"));
            statement.bind(1, stepKey);
            std::vector<DbRow> favourites;
            while (statement.step()) {
                // The question is stored encrypted, so it is read as raw bytes and decrypted row
                // by row.
                const auto stem = OfflineKeyManager::decryptField(statement.blob(QStringLiteral("qhtml")), key);
                DbRow row = json::object();
                row["step_key"] = stepKey.toStdString();
                row["id"] = statement.value(QStringLiteral("id"));
                // A question that cannot be decrypted stays in the list with an empty preview; one
                // bad row does not fail the whole query.
                row["preview"] = (stem ? stemPreview(stem.value()) : QString()).toStdString();
                row["created_at"] = statement.value(QStringLiteral("created_at"));
                favourites.push_back(std::move(row));
            }
            return favourites;
        },
        "getFavoritesWithPreview");
}

// Turns question HTML into one line of at most 160 UTF-16 units. For example "<p>A&nbsp;&lt;
// 5</p><img src=x>" becomes "A < 5 [image]": the image gets its placeholder, the tags become
// blanks, the entities are decoded, then runs of blanks shrink to one and the ends are trimmed.
QString OfflineDb::stemPreview(const QString &html)
{
    static const QRegularExpression image(QStringLiteral("<img[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    constexpr qsizetype kMaxLength = 160;

    QString text = html;
    // Images go first, because the general tag pattern matches them too and would leave only a
    // blank.
    text.replace(image, QStringLiteral("[image]"));
    // A blank and not nothing, so that words of neighbouring paragraphs or cells do not run
    // together.
    text.replace(tag, QStringLiteral(" "));
    // Entities are decoded after the tags are gone; earlier, a written "&lt;b&gt;" would turn into
    // a tag and be dropped from the text.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QStringLiteral("&#8211;"), QStringLiteral("\u2013"))
        .replace(QStringLiteral("&#8212;"), QStringLiteral("\u2014"));
    // Comes after the entities, so that blanks made from "&nbsp;" are merged as well.
    text.replace(space, QStringLiteral(" "));
    text = text.trimmed();
    if (text.size() <= kMaxLength)
        return text;
    // If unit 160 is the first half of a pair, the cut moves to 159 and the whole character is
    // left out.
    qsizetype cut = kMaxLength;
    // Never end on half of a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    // The cut may fall just behind a word, which would leave a blank at the end.
    return rightTrimmed(text.left(cut));
}

// ---- notes

QCoro::Task<DbResult<void>> OfflineDb::upsertNote(QString stepKey, qint64 questionId, QString note,
                                                  std::optional<QString> syncStatus)
{
    // Each save stamps the note anew, at the time of the call. Unless the caller says otherwise
    // the row is pending, the state markNoteSynced looks for.
    const QString now = LocalTime::nowLocal();
    const QString status = syncStatus.value_or(QStringLiteral("pending"));
    return job<void>([stepKey, questionId, note, now,
                      status](SqlConnection &db) { LocalRows::upsertNote(db, stepKey, questionId, note, now, status); },
                     "upsertNote");
}

QCoro::Task<DbResult<std::optional<QString>>> OfflineDb::getNote(QString stepKey, qint64 questionId)
{
    return job<std::optional<QString>>(
        [stepKey, questionId](SqlConnection &db) -> std::optional<QString> {
            const auto note =
                db.scalar(QStringLiteral("SELECT note FROM local_notes WHERE step_key = ? AND question_id = ? LIMIT 1"),
                          {stepKey, questionId});
            // No row and a null note both end here. A stored empty text is still a note and is
            // returned as one.
            if (!note.is_string())
                return std::nullopt;
            return QString::fromStdString(note.get<std::string>());
        },
        "getNote");
}

// ---- reflections

QCoro::Task<DbResult<void>> OfflineDb::upsertReflection(QString stepKey, qint64 questionId, QString reasonCode,
                                                        QString syncStatus)
{
    // The status has no default here, unlike for notes and favourites, so each caller states
    // whether the reflection still has to be sent.
    const QString now = LocalTime::nowLocal();
    return job<void>(
        [stepKey, questionId, reasonCode, syncStatus, now](SqlConnection &db) {
            LocalRows::upsertReflection(db, stepKey, questionId, reasonCode, now, syncStatus);
        },
        "upsertReflection");
}

// False when the reflection is synced and also when the question has none.
QCoro::Task<DbResult<bool>> OfflineDb::hasPendingReflection(QString stepKey, qint64 questionId)
{
    return job<bool>(
        [stepKey, questionId](SqlConnection &db) {
            return DbRows::exists(db,
                                  QStringLiteral("SELECT 1 FROM local_reflections WHERE step_key = ? AND "
                                                 "question_id = ? AND sync_status = 'pending' LIMIT 1"),
                                  {stepKey, questionId});
        },
        "hasPendingReflection");
}

// Counts the bank's reflections per reason code. All codes of kReasonCodes are in the result,
// those without a reflection as 0, so a reader need not test for a key.
QCoro::Task<DbResult<DbRow>> OfflineDb::getReflectionCounts(QString stepKey,
                                                            std::optional<std::vector<qint64>> questionIds)
{
    return job<DbRow>(
        [stepKey, questionIds = std::move(questionIds)](SqlConnection &db) {
            const auto rows = db.query(
                QStringLiteral("SELECT question_id, reason_code FROM local_reflections WHERE step_key = ?"), {stepKey});
            // No list and an empty list both mean the whole bank. This differs from
            // getReflectionsForQuestions, where an empty list gives an empty result.
            const bool filtered = questionIds && !questionIds->empty();
            const QSet<qint64> wanted =
                filtered ? QSet<qint64>(questionIds->begin(), questionIds->end()) : QSet<qint64>();
            DbRow counts = json::object();
            for (const char *code : kReasonCodes)
                counts[code] = 0;
            for (const auto &row : rows) {
                // An id that cannot be read becomes -1, which keeps the row out unless the caller
                // asked for -1.
                if (filtered &&
                    !wanted.contains(JsonRead::integer(row["question_id"], JsonRead::kNumbersOrTexts).value_or(-1)))
                    continue;
                const auto &code = row["reason_code"];
                if (!code.is_string())
                    continue;
                // Looked up with find and not with [], which would add a key for an unknown code.
                const auto it = counts.find(code.get<std::string>());
                if (it != counts.end())
                    *it = it->get<qint64>() + 1;
            }
            return counts;
        },
        "getReflectionCounts");
}

// Gives the reason per question, ordered by question id. Questions without a reflection are absent
// from the map, and repeated ids in the list make no difference.
QCoro::Task<DbResult<QMap<qint64, QString>>> OfflineDb::getReflectionsForQuestions(QString stepKey,
                                                                                   std::vector<qint64> questionIds)
{
    return job<QMap<qint64, QString>>(
        [stepKey, questionIds = std::move(questionIds)](SqlConnection &db) {
            QMap<qint64, QString> reasons;
            if (questionIds.empty())
                return reasons;
            // The ids are matched here and not bound in the SQL, so the length of the list is not
            // held to SQLite's limit on bound values.
            const QSet<qint64> wanted(questionIds.begin(), questionIds.end());
            const auto rows = db.query(
                QStringLiteral("SELECT question_id, reason_code FROM local_reflections WHERE step_key = ?"), {stepKey});
            for (const auto &row : rows) {
                const auto question = JsonRead::integer(row["question_id"], JsonRead::kNumbersOrTexts);
                if (question && wanted.contains(*question))
                    reasons.insert(*question, JsonRead::text(row["reason_code"]));
            }
            return reasons;
        },
        "getReflectionsForQuestions");
}

// ---- delivered user data

QCoro::Task<DbResult<bool>> OfflineDb::markNoteSynced(QString stepKey, qint64 questionId, QString note)
{
    // The note must be the text that was sent, not one read back from the table: comparing it with
    // the row is how an edit made during delivery is noticed.
    return job<bool>([stepKey, questionId,
                      note](SqlConnection &db) { return LocalRows::markNoteSynced(db, stepKey, questionId, note); },
                     "markNoteSynced");
}

QCoro::Task<DbResult<bool>> OfflineDb::markFavoriteSynced(QString stepKey, qint64 questionId, bool favorited)
{
    // Takes the state that was sent, for the same comparison with the row.
    return job<bool>(
        [stepKey, questionId, favorited](SqlConnection &db) {
            return LocalRows::markFavoriteSynced(db, stepKey, questionId, favorited);
        },
        "markFavoriteSynced");
}

QCoro::Task<DbResult<bool>> OfflineDb::markReflectionSynced(QString stepKey, qint64 questionId, QString reasonCode)
{
    // Takes the delivered reason code; a row that holds another one by now stays pending and the
    // result is false.
    return job<bool>(
        [stepKey, questionId, reasonCode](SqlConnection &db) {
            return LocalRows::markReflectionSynced(db, stepKey, questionId, reasonCode);
        },
        "markReflectionSynced");
}

// ---- highlights

QCoro::Task<DbResult<void>> OfflineDb::upsertHighlight(DbRow row)
{
    return job<void>([row = std::move(row)](SqlConnection &db) { LocalRows::upsertHighlight(db, row); },
                     "upsertHighlight");
}

// Highlights marked as deleted are left out even while their deletion still waits to be sent.
QCoro::Task<DbResult<std::vector<DbRow>>> OfflineDb::getHighlightsForQuestion(QString stepKey, qint64 questionId)
{
    return job<std::vector<DbRow>>(
        [stepKey, questionId](SqlConnection &db) {
            return db.query(QStringLiteral("SELECT * FROM local_highlights WHERE step_key = ? AND question_id = ? AND "
                                           "deleted = 0"),
                            {stepKey, questionId});
        },
        "getHighlightsForQuestion");
}

// Returns deleted highlights too, unlike getHighlightsForQuestion, so the deleted column has to be
// looked at where it matters.
QCoro::Task<DbResult<std::optional<DbRow>>> OfflineDb::getHighlightRowByLocalId(QString localId)
{
    return job<std::optional<DbRow>>(
        [localId](SqlConnection &db) {
            return DbRows::first(db, QStringLiteral("SELECT * FROM local_highlights WHERE local_id = ? LIMIT 1"),
                                 {localId});
        },
        "getHighlightRowByLocalId");
}

// The highlight keeps its local id as key; an id that is not stored changes nothing and raises no
// error.
QCoro::Task<DbResult<void>> OfflineDb::setHighlightServerId(QString localId, QString serverId)
{
    return job<void>(
        [localId, serverId](SqlConnection &db) {
            db.execute(
                QStringLiteral("UPDATE local_highlights SET server_id = ?, sync_status = 'synced' WHERE local_id = ?"),
                {serverId, localId});
        },
        "setHighlightServerId");
}

// Only marks the row; the highlight stays stored under its local id.
QCoro::Task<DbResult<void>> OfflineDb::markHighlightDeleted(QString localId)
{
    return job<void>([localId](SqlConnection &db) { LocalRows::markHighlightDeleted(db, localId); },
                     "markHighlightDeleted");
}
