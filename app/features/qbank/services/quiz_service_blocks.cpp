// The question service's blocks and answers: starting, listing, loading and deleting blocks, answers, completion and
// the timer of timed blocks. A block with a local copy is written locally first, with its operation queued for the
// sync service.
#include "features/qbank/services/quiz_service.h"

#include "core/api/api_client.h"
#include "core/api/endpoints.h"
#include "core/api/service_answer.h"
#include "core/offline/db/db_json.h"
#include "core/offline/db/local_rows.h"
#include "core/offline/download_service.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync/outbox.h"
#include "core/offline/sync/sync_ops.h"
#include "core/offline/sync/sync_payload.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"
#include "core/util/log.h"

#include <QUuid>

using Json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

using ServiceAnswer::answerError;
using ServiceAnswer::localError;
using ServiceAnswer::networkError;

namespace {
Json idsJson(const QList<qint64> &ids)
{
    Json list = Json::array();
    for (qint64 id : ids)
        list.push_back(id);
    return list;
}

// A block's local copy from the values of its start: pending under its own id when started here, synced under the
// service's id when started online.
Json blockRow(const QString &id, bool synced, const Json &values)
{
    return Json{{"local_id", id.toStdString()},
                {"server_id", synced ? Json(id.toStdString()) : Json()},
                {"step_key", JsonRead::at(values, "step")},
                {"user_id", ""},
                {"total_questions", JsonRead::at(values, "total_questions")},
                {"correct_count", 0},
                {"label", JsonRead::at(values, "label")},
                {"question_ids", DbJson::compact(JsonRead::at(values, "question_ids")).toStdString()},
                {"has_question_ids", 1},
                {"created_at", LocalTime::nowLocal().toStdString()},
                {"completed_at", nullptr},
                {"sync_status", synced ? "synced" : "pending"},
                {"is_exam_mode", JsonRead::isTrue(JsonRead::at(values, "is_exam_mode")) ? 1 : 0},
                {"sec_per_question", JsonRead::at(values, "sec_per_question")},
                {"elapsed_seconds", 0}};
}

Json completionValues(qint64 correctCount, qint64 totalQuestions)
{
    return Json{{"correct_count", correctCount}, {"total_questions", totalQuestions}};
}

// A direct write the service took: any status in 200-299.
ApiResult<bool> taken(const ApiResponse &response)
{
    if (!ServiceAnswer::is2xx(response.status))
        return ApiResult<bool>::failure(answerError(response));
    return ApiResult<bool>::success(true);
}

ApiResult<QString> startedBlockId(const ApiResponse &response)
{
    const std::optional<Json> reply = ServiceAnswer::object(response, ServiceAnswer::Accept::any2xx);
    if (!reply)
        return ApiResult<QString>::failure(answerError(response));
    // A start answered without an id gives that empty id, and nothing is stored: openers take it as a failure.
    return ApiResult<QString>::success(JsonRead::idText(JsonRead::at(*reply, "block_id"), JsonRead::kNumbersAsJson));
}
} // namespace

QCoro::Task<bool> QuizService::_hasLocalCopy(QString blockId)
{
    OfflineDb *db = _db();
    if (!db)
        co_return false;
    const DbResult<std::optional<DbRow>> row = co_await db->getLocalBlockRow(blockId);
    co_return row && row->has_value() &&
        JsonRead::idText(JsonRead::at(**row, "local_id"), JsonRead::kNumbersAsJson) == blockId;
}

QCoro::Task<ApiResult<QString>> QuizService::startBlock(QString label, QList<qint64> questionIds, QString stepKey,
                                                        std::optional<qint64> cdItemId, bool isExamMode,
                                                        std::optional<double> secPerQuestion)
{
    Json values{{"step", stepKey.toStdString()},
                {"total_questions", questionIds.size()},
                {"question_ids", idsJson(questionIds)},
                {"label", label.toStdString()}};
    if (isExamMode)
        values["is_exam_mode"] = true;
    if (secPerQuestion)
        values["sec_per_question"] = *secPerQuestion;
    // The course item goes with a direct start only.
    if (cdItemId)
        values["cd_item_id"] = *cdItemId;
    const SyncOps::Op &start = SyncOps::op(SyncOps::Type::blockStart);
    OfflineFirst::Write<QString> write;
    write.local = [this, values] { return _startBlockLocally(values); };
    write.request = [api = m_deps.api, path = start.path, body = SyncOps::onlineBody(start, values)] {
        return api->post(path, body);
    };
    write.result = &startedBlockId;
    write.delivered = [this, values](QString id) { return _copyStartedBlock(std::move(id), values); };
    co_return co_await OfflineFirst::write(_isOffline(), std::move(write));
}

QCoro::Task<ApiResult<QString>> QuizService::_startBlockLocally(Json values)
{
    using Result = ApiResult<QString>;
    OfflineDb *db = _db();
    if (!db)
        co_return Result::failure(OfflineFirst::notOpenError());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Outbox::Write<void> write = [id, values, row = blockRow(id, false, values)](SqlConnection &c,
                                                                                Outbox::Queue &queue) {
        LocalRows::upsertBlock(c, row);
        queue.add(SyncOps::op(SyncOps::Type::blockStart), id, values);
    };
    const QString owner = _owner();
    const DbResult<void> written = co_await Outbox::write(*db, owner, std::move(write), "startBlock");
    if (!written)
        co_return Result::failure(localError(written.error()));
    co_return Result::success(id);
}

QCoro::Task<> QuizService::_copyStartedBlock(QString id, Json values)
{
    OfflineDb *db = _db();
    if (id.isEmpty() || !db)
        co_return;
    Json copy = blockRow(id, true, values);
    const DbResult<void> written = co_await db->upsertBlock(std::move(copy));
    if (!written)
        logLine("Offline", u"local copy of block " + id + u" failed: " + written.errorMessage());
}

QCoro::Task<ApiResult<QList<BlockRecord>>> QuizService::getBlocks(QString stepKey)
{
    RequestOptions options;
    options.query = {{QStringLiteral("step"), stepKey}};
    OfflineFirst::Read<QList<BlockRecord>> read;
    read.rule = _readRule(std::nullopt);
    read.local = [this, stepKey] { return _getBlocksLocal(stepKey); };
    read.request = [api = m_deps.api, options] { return api->get(QStringLiteral("/api/blocks"), options); };
    read.result = [this](const ApiResponse &response) {
        using Result = ApiResult<QList<BlockRecord>>;
        const std::optional<Json> body = ServiceAnswer::list(response);
        if (!body)
            return Result::failure(answerError(response));
        QList<BlockRecord> blocks;
        for (const Json &item : JsonRead::objects(*body))
            blocks.append(BlockRecord::fromJson(item));
        _startBackground(_refreshMirroredBlocks(blocks), QStringLiteral("block list mirror"));
        return Result::success(std::move(blocks));
    };
    co_return co_await OfflineFirst::read(std::move(read));
}

QCoro::Task<ApiResult<QList<BlockRecord>>> QuizService::_getBlocksLocal(QString stepKey)
{
    using Result = ApiResult<QList<BlockRecord>>;
    OfflineDb *db = _db();
    if (!db)
        co_return Result::failure(OfflineFirst::notOpenError());
    const DbResult<std::vector<DbRow>> rows = co_await db->getBlocksForStep(stepKey);
    if (!rows)
        co_return Result::failure(localError(rows.error()));
    QList<BlockRecord> blocks;
    for (const DbRow &r : *rows)
        blocks.append(BlockRecord::fromLocalRow(r));
    co_return Result::success(std::move(blocks));
}

QCoro::Task<> QuizService::_refreshMirroredBlocks(QList<BlockRecord> blocks)
{
    OfflineDb *db = _db();
    if (!db || !m_deps.downloads)
        co_return;
    QStringList steps;
    for (const BlockRecord &b : blocks) {
        if (!b.step.isEmpty() && !steps.contains(b.step))
            steps.append(b.step);
    }
    for (const QString &step : steps) {
        const DbResult<bool> downloaded = co_await db->isBankDownloaded(step);
        if (!downloaded || !*downloaded)
            continue;
        const QString noUser;
        const ApiResult<void> mirrored = co_await m_deps.downloads->mirrorUserData(step, noUser);
        if (!mirrored)
            logLine("Offline", u"mirror of bank " + step + u" failed: " + mirrored.error->toString());
    }
}

QCoro::Task<ApiResult<BlockDetail>> QuizService::getBlockDetail(QString blockId)
{
    OfflineFirst::Read<BlockDetail> read;
    read.rule = _readRule(std::nullopt);
    read.local = [this, blockId] { return _getBlockDetailLocal(blockId); };
    read.request = [api = m_deps.api, blockId] { return api->get(Endpoints::blockDetail(blockId)); };
    read.result = [this](const ApiResponse &response) {
        using Result = ApiResult<BlockDetail>;
        const std::optional<Json> body = ServiceAnswer::object(response);
        if (!body)
            return Result::failure(answerError(response));
        BlockDetail detail = BlockDetail::fromJson(*body);
        _startBackground(_mirrorBlockDetail(detail), QStringLiteral("block detail mirror"));
        return Result::success(std::move(detail));
    };
    co_return co_await OfflineFirst::read(std::move(read));
}

QCoro::Task<ApiResult<BlockDetail>> QuizService::_getBlockDetailLocal(QString blockId)
{
    using Result = ApiResult<BlockDetail>;
    const auto notFound = [] { return Result::failure(networkError(QStringLiteral("Block not found offline"))); };
    OfflineDb *db = _db();
    if (!db)
        co_return notFound();
    const DbResult<std::optional<DbRow>> block = co_await db->getBlockById(blockId);
    if (!block || !block->has_value())
        co_return notFound();
    const QString localId = JsonRead::idText(JsonRead::at(**block, "local_id"), JsonRead::kNumbersAsJson);
    const DbResult<std::vector<DbRow>> responses = co_await db->getResponsesForBlock(localId);
    if (!responses)
        co_return notFound();
    co_return Result::success(BlockDetail::fromLocalRows(**block, *responses));
}

QCoro::Task<> QuizService::_mirrorBlockDetail(BlockDetail detail)
{
    OfflineDb *db = _db();
    if (!db || detail.id.isEmpty())
        co_return;
    const DbResult<std::optional<DbRow>> local = co_await db->getLocalBlockRow(detail.id);
    if (!local || !local->has_value())
        co_return;
    for (const BlockResponse &response : detail.responses) {
        const DbResult<bool> pending = co_await db->hasPendingResponse(detail.id, response.questionId);
        if (!pending) {
            logLine("Offline", u"mirror of block " + detail.id + u" failed: " + pending.errorMessage());
            co_return;
        }
        // An answer the service has not received yet stays as it is.
        if (*pending)
            continue;
        Json row{{"block_local_id", detail.id.toStdString()},
                 {"question_id", response.questionId},
                 {"step_key", detail.step.toStdString()},
                 {"selected_answer", response.selectedAnswer.toStdString()},
                 {"selected_answer_id", response.selectedAnswerId ? Json(*response.selectedAnswerId) : Json()},
                 {"is_correct", response.isCorrect ? 1 : 0},
                 {"sync_status", "synced"}};
        const DbResult<void> written = co_await db->upsertResponse(std::move(row));
        if (!written) {
            logLine("Offline", u"mirror of block " + detail.id + u" failed: " + written.errorMessage());
            co_return;
        }
    }
}

QCoro::Task<ApiResult<bool>> QuizService::deleteBlock(QString blockId)
{
    const SyncOps::Op &remove = SyncOps::op(SyncOps::Type::blockDelete);
    const Json values{{"block_id", blockId.toStdString()}};
    OfflineFirst::Write<bool> write;
    write.local = [this, blockId] { return _deleteBlockLocally(blockId); };
    write.request = [api = m_deps.api, path = remove.path, body = SyncOps::onlineBody(remove, values)] {
        return api->post(path, body);
    };
    write.result = &taken;
    write.delivered = [this, blockId](bool) { return _deleteLocalMirror(blockId); };
    co_return co_await OfflineFirst::write(_isOffline(), std::move(write));
}

QCoro::Task<ApiResult<bool>> QuizService::_deleteBlockLocally(QString blockId)
{
    using Result = ApiResult<bool>;
    const auto cannot = [] {
        return Result::failure(networkError(QStringLiteral("Cannot delete while offline. Reconnect and try again.")));
    };
    OfflineDb *db = _db();
    if (!db)
        co_return cannot();
    const DbResult<std::optional<DbRow>> row = co_await db->getLocalBlockRow(blockId);
    if (!row)
        co_return Result::failure(localError(row.error()));
    if (!row->has_value())
        co_return cannot();
    // A block the service has is deleted there too; one it never received goes with its queued operations only.
    const QString serverId = JsonRead::idText(JsonRead::at(**row, "server_id"), JsonRead::kNumbersAsJson);
    Outbox::Write<void> write = [blockId, serverId](SqlConnection &c, Outbox::Queue &queue) {
        SyncPayload::installMatcher(c);
        LocalRows::deleteBlock(c, blockId);
        if (!serverId.isEmpty())
            queue.add(SyncOps::op(SyncOps::Type::blockDelete), QString(), Json{{"block_id", serverId.toStdString()}});
    };
    const QString owner = _owner();
    const DbResult<void> deleted = co_await Outbox::write(*db, owner, std::move(write), "deleteBlockLocally");
    if (!deleted)
        co_return Result::failure(localError(deleted.error()));
    co_return Result::success(true);
}

QCoro::Task<> QuizService::_deleteLocalMirror(QString blockId)
{
    OfflineDb *db = _db();
    if (!db)
        co_return;
    const DbResult<void> removed = co_await db->deleteLocalMirror(blockId);
    if (!removed)
        logLine("Offline", u"local mirror of block " + blockId + u" stays: " + removed.errorMessage());
}

QCoro::Task<ApiResult<bool>> QuizService::submitAnswer(QString blockId, bool isCorrect, qint64 questionId,
                                                       QString selectedAnswer, QString stepKey,
                                                       std::optional<qint64> selectedAnswerId)
{
    const bool offline = _isOffline();
    const bool localCopy = co_await _hasLocalCopy(blockId);
    Json values{{"question_id", questionId},
                {"selected_answer", selectedAnswer.toStdString()},
                {"is_correct", isCorrect},
                {"step", stepKey.toStdString()}};
    if (selectedAnswerId)
        values["selected_answer_id"] = *selectedAnswerId;
    const SyncOps::Op &answer = SyncOps::op(SyncOps::Type::blockAnswer);
    OfflineFirst::Write<bool> write;
    write.local = [this, blockId, values, offline] { return _answerLocally(blockId, values, offline); };
    write.request = [api = m_deps.api, path = answer.path, body = SyncOps::onlineBody(answer, values, blockId)] {
        return api->post(path, body);
    };
    write.reached = [this] { _markReachable(); };
    write.result = &taken;
    // No answer arrived: the answer is kept locally and the sync service delivers it.
    write.queuesOn = &QuizService::_serverUnreachable;
    write.queued = [this, blockId, values] { return _answerLocally(blockId, values, false); };
    co_return co_await OfflineFirst::write(offline || localCopy, std::move(write));
}

QCoro::Task<ApiResult<bool>> QuizService::_answerLocally(QString blockId, Json values, bool offline)
{
    // The local answer holds what its operation sends; an earlier answer to the question is replaced.
    const Json row{{"block_local_id", blockId.toStdString()},
                   {"question_id", JsonRead::at(values, "question_id")},
                   {"step_key", JsonRead::at(values, "step")},
                   {"selected_answer", JsonRead::at(values, "selected_answer")},
                   {"selected_answer_id", JsonRead::at(values, "selected_answer_id")},
                   {"is_correct", JsonRead::isTrue(JsonRead::at(values, "is_correct")) ? 1 : 0},
                   {"sync_status", "pending"}};
    Outbox::Write<void> write = [blockId, values, row](SqlConnection &c, Outbox::Queue &queue) {
        LocalRows::upsertResponse(c, row);
        queue.add(SyncOps::op(SyncOps::Type::blockAnswer), blockId, values);
    };
    const QString owner = _owner();
    const ApiResult<bool> written =
        co_await OfflineFirst::writeLocally(_db(), owner, std::move(write), "answerLocally");
    if (written && !offline)
        _startSync();
    co_return written;
}

QCoro::Task<ApiResult<bool>> QuizService::completeBlock(QString blockId, qint64 correctCount, qint64 totalQuestions)
{
    const bool offline = _isOffline();
    const bool localCopy = co_await _hasLocalCopy(blockId);
    const SyncOps::Op &complete = SyncOps::op(SyncOps::Type::blockComplete);
    const Json values = completionValues(correctCount, totalQuestions);
    OfflineFirst::Write<bool> write;
    write.local = [this, blockId, correctCount, totalQuestions, offline] {
        return _completeLocally(blockId, correctCount, totalQuestions, offline);
    };
    write.request = [api = m_deps.api, path = complete.path, body = SyncOps::onlineBody(complete, values, blockId)] {
        return api->post(path, body);
    };
    write.result = &taken;
    write.queuesOn = &QuizService::_serverUnreachable;
    write.queued = [this, blockId, correctCount, totalQuestions] {
        return _completeLocally(blockId, correctCount, totalQuestions, false);
    };
    co_return co_await OfflineFirst::write(offline || localCopy, std::move(write));
}

QCoro::Task<ApiResult<bool>> QuizService::_completeLocally(QString blockId, qint64 correctCount, qint64 totalQuestions,
                                                           bool offline)
{
    const QString completedAt = LocalTime::nowLocal();
    Outbox::Write<void> write = [blockId, correctCount, completedAt,
                                 values = completionValues(correctCount, totalQuestions)](SqlConnection &c,
                                                                                          Outbox::Queue &queue) {
        LocalRows::completeBlock(c, completedAt, correctCount, blockId);
        queue.add(SyncOps::op(SyncOps::Type::blockComplete), blockId, values);
    };
    const QString owner = _owner();
    const ApiResult<bool> written =
        co_await OfflineFirst::writeLocally(_db(), owner, std::move(write), "completeLocally");
    if (written && !offline)
        _startSync();
    co_return written;
}

QCoro::Task<> QuizService::saveTimerCheckpoint(QString blockId, qint64 elapsedSeconds)
{
    if (m_deps.updateFilterElapsed)
        m_deps.updateFilterElapsed(blockId, elapsedSeconds);
    OfflineDb *db = _db();
    if (db) {
        const DbResult<void> stored = co_await db->updateBlockElapsed(blockId, elapsedSeconds);
        Q_UNUSED(stored);
    }
    const bool offline = _isOffline();
    bool needsQueue = false;
    bool localCopy = false;
    if (db)
        localCopy = co_await _hasLocalCopy(blockId);
    if (localCopy) {
        const DbResult<std::optional<QString>> serverId = co_await db->getServerId(blockId);
        needsQueue = !serverId || !serverId->has_value() || (*serverId)->isEmpty();
    }
    const SyncOps::Op &timer = SyncOps::op(SyncOps::Type::blockTimer);
    const Json values{{"elapsed_seconds", elapsedSeconds}};
    if (offline || needsQueue) {
        if (!db)
            co_return;
        // At most one checkpoint waits per block: the newest replaces the one queued.
        const Json payload = SyncOps::payload(timer, blockId, values);
        const QString owner = _owner();
        const DbResult<void> queued = co_await db->replaceSyncOp(blockId, payload, owner);
        Q_UNUSED(queued);
        co_return;
    }
    const Json body = SyncOps::onlineBody(timer, values, blockId);
    const ApiResult<ApiResponse> answer = co_await m_deps.api->post(timer.path, body);
    Q_UNUSED(answer);
}
