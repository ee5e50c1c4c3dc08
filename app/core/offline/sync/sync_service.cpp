#include "core/offline/sync/sync_service.h"

#include "core/api/api_client.h"
#include "core/api/endpoints.h"
#include "core/api/service_answer.h"
#include "core/auth/session_manager.h"
#include "core/offline/db/db_json.h"
#include "core/offline/db/local_rows.h"
#include "core/offline/db/sql/sql_transaction.h"
#include "core/offline/offline_db.h"
#include "core/offline/offline_first.h"
#include "core/offline/sync/sync_ops.h"
#include "core/offline/sync/sync_payload.h"
#include "core/offline/sync/sync_queue_rows.h"
#include "core/services/connectivity.h"
#include "core/util/json_read.h"
#include "core/util/log.h"
#include "core/util/spawn_detached.h"

#include <QCoroTimer>

#include <atomic>
#include <utility>
#include <vector>
#include <exception>

using Json = nlohmann::ordered_json;

namespace {
const char kTag[] = "Sync";

bool present(const Json &payload, const char *key)
{
    return !JsonRead::at(payload, key).is_null();
}

// An id the payload holds, as the writer stored it.
QString idOf(const Json &payload, const char *key)
{
    return JsonRead::idText(JsonRead::at(payload, key), JsonRead::kNumbersAsJson);
}
} // namespace

std::optional<QString> SyncService::sessionEmail()
{
    return signedInEmailOf(SessionManager::initialize());
}

std::optional<QString> SyncService::signedInEmailOf(const SessionManager &session)
{
    if (session.status() != AuthStatus::signedIn)
        return std::nullopt;
    return session.email();
}

SyncService &SyncService::instance()
{
    static SyncService service([] { return OfflineDb::instance(); }, ApiClient::instance(), Connectivity::instance(),
                               &SyncService::sessionEmail);
    return service;
}

SyncService::SyncService(DbProvider db, ApiClient &api, Connectivity &connectivity, SignedInEmail signedInEmail,
                         Sleeper sleeper, QObject *parent)
    : QObject(parent)
    , m_db(std::move(db))
    , m_api(api)
    , m_connectivity(connectivity)
    , m_signedInEmail(std::move(signedInEmail))
    , m_sleeper(sleeper ? std::move(sleeper)
                        : Sleeper([](std::chrono::milliseconds pause) { return QCoro::sleepFor(pause); }))
{
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleDelay);
    connect(&m_settleTimer, &QTimer::timeout, this, &SyncService::_settleHeld);
}

SyncService::~SyncService()
{
    QObject::disconnect(m_subscription);
    QObject::disconnect(m_sessionSubscription);
}

void SyncService::startListening()
{
    QObject::disconnect(m_subscription);
    m_subscription = connect(&m_connectivity, &Connectivity::changed, this, [this](const QList<ConnectionType> &types) {
        if (Connectivity::isOnline(types))
            startProcessing();
    });
    spawnDetached(_drainIfOnline(), QStringLiteral("sync drain"));
}

void SyncService::followSession(SessionManager &session)
{
    QObject::disconnect(m_sessionSubscription);
    m_sessionUser = _signedInKey();
    m_sessionSubscription = connect(&session, &SessionManager::changed, this, &SyncService::_onSessionChanged);
}

void SyncService::_onSessionChanged()
{
    // The session also announces changes that keep the user (the e-mail confirmed by the service, for one): only a
    // new sign-in starts a run. A sign-in that learns the e-mail later starts it then.
    std::optional<QString> user = _signedInKey();
    if (user == m_sessionUser)
        return;
    m_sessionUser = std::move(user);
    if (m_sessionUser)
        spawnDetached(_drainIfOnline(), QStringLiteral("sync drain"));
}

std::optional<QString> SyncService::_signedInKey() const
{
    const std::optional<QString> signedIn = m_signedInEmail ? m_signedInEmail() : std::nullopt;
    if (!signedIn || signedIn->trimmed().isEmpty())
        return std::nullopt;
    return signedIn->trimmed().toLower();
}

void SyncService::startProcessing()
{
    // Its outcome is published and logged by the run itself.
    spawnDetached(processNow(), QStringLiteral("sync run"));
}

QCoro::Task<> SyncService::_drainIfOnline()
{
    // Its outcome is published and logged by the run itself.
    if (Connectivity::isOnline(m_connectivity.types()))
        co_await processNow();
}

QCoro::Task<DbResult<void>> SyncService::processNow()
{
    if (m_busy)
        co_return DbResult<void>();
    m_busy = true;
    OfflineDb *db = m_db ? m_db() : nullptr;
    DbResult<void> outcome = OfflineFirst::notOpen();
    if (db) {
        try {
            outcome = co_await _run(db);
        } catch (const std::exception &e) {
            outcome = DbError{QString::fromUtf8(e.what())};
        }
    }
    // Whatever the run delivered is handed to the database before the count is read, however the run ended.
    _settleHeld();
    m_busy = false;
    const DbResult<void> published = co_await _publishEnd(db);
    if (!outcome.ok()) {
        logLine(kTag, QStringLiteral("run failed: ") + outcome.errorMessage());
        co_return outcome;
    }
    co_return published;
}

QCoro::Task<DbResult<void>> SyncService::_publishEnd(OfflineDb *db)
{
    if (!db)
        co_return OfflineFirst::notOpen();
    const DbResult<qint64> count = co_await db->getPendingSyncCount();
    if (!count.ok())
        co_return DbError{count.errorMessage()};
    if (*count == 0)
        m_lastSyncedAt = QDateTime::currentDateTime();
    m_state.publish(*count > 0 ? SyncStatus::pending : SyncStatus::allSynced, int(*count), m_lastSyncedAt);
    co_return DbResult<void>();
}

QCoro::Task<DbResult<void>> SyncService::refreshState()
{
    OfflineDb *db = m_db ? m_db() : nullptr;
    if (!db)
        co_return OfflineFirst::notOpen();
    const DbResult<qint64> count = co_await db->getPendingSyncCount();
    if (!count.ok())
        co_return DbError{count.errorMessage()};
    m_state.publish(*count > 0 ? SyncStatus::pending : SyncStatus::allSynced, int(*count), m_lastSyncedAt);
    co_return DbResult<void>();
}

bool SyncService::_ownedBySignedIn(const Json &payload, const QString &email) const
{
    // No owner (or a null one): replayed for whoever is signed in. Any other owner must be this user; an empty one
    // is nobody's and waits.
    const auto owner = payload.find("_owner");
    if (owner == payload.end() || owner->is_null())
        return true;
    return owner->is_string() && QString::fromStdString(owner->get<std::string>()).trimmed().toLower() == email;
}

namespace {
// Ends the watch of changed rows however the run ends.
struct PassWatch {
    OfflineDb *db;
    ~PassWatch() { db->endSyncPasses(); }
};

// After a delivery, on the database thread, in one transaction: its local effect (when it has one), then its
// removal when the row still holds what was sent, so that a change made while the request was out is sent by the
// next pass. A failed local effect is logged and costs only itself; a failed removal is counted.
void settle(SqlConnection &db, const std::function<void(SqlConnection &)> &effect, qint64 id, const QString &sent,
            std::atomic<int> &unremoved)
{
    try {
        SqlTransaction transaction(db);
        if (effect) {
            try {
                effect(db);
            } catch (const std::exception &e) {
                logLine(kTag, QStringLiteral("op %1 delivered, local row not marked: ").arg(id) +
                                  QString::fromUtf8(e.what()));
            }
        }
        const bool removed = SyncQueueRows::removeIfUnchanged(db, id, sent);
        // A failure that ended the transaction (a full disk) leaves the removal committed on its own.
        if (db.inTransaction())
            transaction.commit();
        if (!removed)
            logLine(kTag,
                    QStringLiteral("op %1 was changed or removed while it was sent; it stays as the queue holds it now")
                        .arg(id));
    } catch (const std::exception &e) {
        ++unremoved;
        logLine(kTag, QStringLiteral("delivered op %1 could not be removed: ").arg(id) + QString::fromUtf8(e.what()));
    }
}

struct Delivered {
    std::function<void(SqlConnection &)> effect;
    qint64 id = 0;
    QString sent;
};

// Deliveries that follow one another in the database's queue, settled in one transaction: each its local effect
// (a failure logged and costing only itself), then its removal when the row still holds what was sent. When a
// failure ends the transaction, the removals made in it are lost and counted; the rest are settled one by one.
void settleAll(SqlConnection &db, std::vector<Delivered> &delivered, std::atomic<int> &unremoved)
{
    if (delivered.size() == 1) {
        settle(db, delivered.front().effect, delivered.front().id, delivered.front().sent, unremoved);
        return;
    }
    std::size_t next = 0;
    int removedHere = 0;
    try {
        SqlTransaction transaction(db);
        for (; next < delivered.size() && db.inTransaction(); ++next) {
            const Delivered &d = delivered[next];
            if (d.effect) {
                try {
                    d.effect(db);
                } catch (const std::exception &e) {
                    logLine(kTag, QStringLiteral("op %1 delivered, local row not marked: ").arg(d.id) +
                                      QString::fromUtf8(e.what()));
                }
            }
            if (!db.inTransaction())
                break; // the effect's failure ended the transaction: this one is settled on its own below
            if (SyncQueueRows::removeIfUnchanged(db, d.id, d.sent))
                ++removedHere;
            else
                logLine(kTag, QStringLiteral("op %1 was changed or removed while it was sent; it stays as the queue "
                                             "holds it now")
                                  .arg(d.id));
        }
        if (db.inTransaction()) {
            transaction.commit();
            removedHere = 0;
        }
    } catch (const std::exception &e) {
        logLine(kTag, QStringLiteral("delivered ops could not be removed together: ") + QString::fromUtf8(e.what()));
        // Nothing of the transaction stays: its deliveries up to the one that failed all wait in the queue.
        if (next < delivered.size())
            ++next;
        unremoved += int(next);
        removedHere = 0;
    }
    if (removedHere > 0) {
        unremoved += removedHere;
        logLine(kTag, QStringLiteral("%1 delivered op(s) were not removed: their transaction ended").arg(removedHere));
    }
    for (; next < delivered.size(); ++next)
        settle(db, delivered[next].effect, delivered[next].id, delivered[next].sent, unremoved);
}
} // namespace

struct SyncService::SettleBatch {
    OfflineDb *db = nullptr;
    std::vector<Delivered> items;
};

void SyncService::_holdSettle(OfflineDb *db, LocalEffect effect, qint64 id, QString sent, bool now)
{
    if (!m_held)
        m_held = std::make_shared<SettleBatch>();
    m_held->db = db;
    m_held->items.push_back(Delivered{std::move(effect), id, std::move(sent)});
    if (now || m_held->items.size() >= kSettleBatch)
        _settleHeld();
    else if (!m_settleTimer.isActive())
        m_settleTimer.start();
}

void SyncService::_settleHeld()
{
    m_settleTimer.stop();
    if (!m_held)
        return;
    const std::shared_ptr<SettleBatch> batch = std::exchange(m_held, nullptr);
    OfflineDb *db = batch->db;
    std::function<void(SqlConnection &)> work = [batch, unremoved = m_unremoved](SqlConnection &c) {
        settleAll(c, batch->items, *unremoved);
    };
    db->post(std::move(work), "settleDeliveredSyncOps");
}

QCoro::Task<DbResult<void>> SyncService::_run(OfflineDb *db)
{
    const PassWatch watch{db};
    const DbResult<qint64> count = co_await db->getPendingSyncCount();
    if (!count.ok())
        co_return DbError{count.errorMessage()};
    if (*count > 0)
        m_state.publish(SyncStatus::syncing, int(*count), m_lastSyncedAt);

    const std::optional<QString> signedIn = _signedInKey();
    if (!signedIn)
        co_return DbResult<void>();
    const QString email = *signedIn;

    m_unremoved->store(0);
    int lastDelivered = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        // The first 100 pending rows that may be the signed-in user's: another user's rows at the head of the
        // queue must not hide this user's from every pass. The payload is compact JSON, so an owner appears as one
        // exact text; the precise check follows per row.
        QString sql = QStringLiteral("SELECT * FROM sync_queue WHERE attempt_count < ? AND (instr(payload, ?) = 0 "
                                     "OR instr(payload, ?) > 0 OR instr(payload, ?) > 0) "
                                     "ORDER BY id ASC LIMIT 100");
        const QString ownerKey = QStringLiteral("\"_owner\":");
        const QString nullOwner = QStringLiteral("\"_owner\":null");
        const QString thisOwner = SyncPayload::member("_owner", email);
        SqlArgs args{OfflineDb::kQuarantined, ownerKey, nullOwner, thisOwner};
        // From this read on the database notes every row changed or removed, so that only those are read again.
        // It comes after the removals of the last pass.
        _settleHeld();
        DbResult<std::vector<DbRow>> rows = co_await db->readSyncPass(std::move(sql), std::move(args));
        if (!rows.ok())
            co_return DbError{rows.errorMessage()};
        // The removals of the last pass have run by now (the read came after them). When none of its deliveries
        // could be removed, the file takes no writes: sending them again would only repeat them.
        if (lastDelivered > 0 && m_unremoved->exchange(0) >= lastDelivered)
            break;
        std::vector<DbRow> fetchedRows = std::move(rows).value();
        if (fetchedRows.empty())
            break;
        int delivered = 0;
        for (DbRow &fetched : fetchedRows) {
            // The run is the signed-in user's: once nobody (or someone else) is signed in, the rest waits as it is
            // for the next sign-in, which starts a run of its own.
            if (_signedInKey() != email)
                co_return DbResult<void>();
            const qint64 id = fetched.value("id", qint64(0));
            DbRow row = std::move(fetched);
            if (db->syncOpChangedSincePass(id)) {
                // The row as the queue holds it now: re-keyed by a block_start delivered earlier in the pass,
                // replaced (a timer checkpoint), or no longer pending (quarantined as a dependant, removed).
                QString sql = QStringLiteral("SELECT * FROM sync_queue WHERE id = ? AND attempt_count < ?");
                SqlArgs args{id, OfflineDb::kQuarantined};
                _settleHeld();
                const DbResult<std::vector<DbRow>> current = co_await db->rawQuery(std::move(sql), std::move(args));
                if (!current.ok())
                    co_return DbError{current.errorMessage()};
                if (current->empty())
                    continue;
                row = current->front();
            }
            const auto text = row.find("payload");
            std::optional<Json> payload = text != row.end() && text->is_string()
                                              ? DbJson::parseUtf8(text->get_ref<const std::string &>())
                                              : std::nullopt;
            if (payload && payload->is_object() && !_ownedBySignedIn(*payload, email))
                continue;
            // The pass's last request: what is held settles while it is out, not after it, when the next pass's
            // read would wait for it.
            if (&fetched == &fetchedRows.back())
                _settleHeld();
            const OpResult result = co_await _processOp(db, std::move(row), std::move(payload));
            if (result == OpResult::sessionEnded) {
                logLine(kTag, QStringLiteral("the service ended the session; the run stops"));
                co_return DbResult<void>();
            }
            if (result == OpResult::delivered)
                ++delivered;
        }
        if (delivered == 0)
            break;
        lastDelivered = delivered;
    }
    co_return DbResult<void>();
}

QCoro::Task<SyncService::OpResult> SyncService::_processOp(OfflineDb *db, DbRow row, std::optional<Json> decoded)
{
    const qint64 id = row.value("id", qint64(0));
    const QString opType = QString::fromStdString(row.value("op_type", std::string()));
    const qint64 attempts = row.contains("attempt_count") && row["attempt_count"].is_number_integer()
                                ? row["attempt_count"].get<qint64>()
                                : 0;

    Outcome outcome;
    LocalEffect effect;
    if (!decoded || !decoded->is_object()) {
        outcome = Failure{0, QStringLiteral("the payload is not a JSON object")};
    } else {
        try {
            outcome = co_await _dispatch(db, opType, *decoded, &effect);
        } catch (const std::exception &e) {
            outcome = Failure{0, QString::fromUtf8(e.what())};
        }
    }

    if (!outcome) {
        // Not awaited: the next operation is sent meanwhile. A row changed since the pass's read, or a job waiting
        // (a writer's change on its way), sends the held deliveries with this one at once, behind that change; so
        // does an operation that would not do the same if a crash made the next run send it again.
        const bool now = db->syncOpChangedSincePass(id) || !_sameWhenSentAgain(opType, *decoded);
        _holdSettle(db, std::move(effect), id, QString::fromStdString(row.value("payload", std::string())), now);
        co_return OpResult::delivered;
    }

    _settleHeld();
    const Failure &failure = *outcome;
    if (failure.status == 400 || failure.status == 422) {
        const QString localId = idOf(*decoded, "_local_id");
        if (opType == u"block_start" && !localId.isEmpty()) {
            const DbResult<qint64> dependants = co_await db->quarantineOpWithDependents(localId, id, failure.text);
            if (dependants.ok())
                logLine(kTag, QStringLiteral("block_start rejected permanently; quarantined it and %1 dependent op(s)")
                                  .arg(*dependants));
        } else {
            co_await db->quarantineSyncOp(id, failure.text);
        }
        co_return OpResult::notDelivered;
    }

    co_await db->incrementSyncOpAttempt(id, failure.text);
    // A 401 ends the session (the client's session-end hook has already acted on it): every later request would
    // get the same answer, so the run stops here, without the pause.
    if (failure.status == 401)
        co_return OpResult::sessionEnded;
    const qint64 attempt = attempts + 1;
    if (attempt < 5) {
        const std::chrono::milliseconds pause(attempt * 2000);
        co_await m_sleeper(pause);
    }
    co_return OpResult::notDelivered;
}

bool SyncService::_sameWhenSentAgain(const QString &opType, const Json &payload)
{
    // A favourite toggle without the state to set flips it again; every other operation sets a state, names what
    // it removes or carries an op_uuid the service applies once.
    if (opType == u"fav_toggle")
        return payload.contains("favorited") && payload["favorited"].is_boolean();
    return true;
}

SyncService::LocalEffect SyncService::_deliveredRowEffect(const QString &opType, const Json &payload)
{
    const bool reflection = opType == u"reflection";
    const QString stepKey = idOf(payload, reflection ? "qbank_id" : "step");
    const Json question = payload.contains("question_id") ? payload["question_id"] : Json();
    // Each writer's own form: a reflection names its question as text, the others as a number.
    const std::optional<qint64> questionId = (reflection ? question.is_string() : question.is_number_integer())
                                                 ? JsonRead::integer(question, JsonRead::kNumbersOrTexts)
                                                 : std::nullopt;
    if (stepKey.isEmpty() || !questionId)
        return {};

    if (opType == u"note_save") {
        if (!payload.contains("note") || !payload["note"].is_string())
            return {};
        const QString note = JsonRead::text(JsonRead::at(payload, "note"));
        return [stepKey, questionId = *questionId, note](SqlConnection &c) {
            LocalRows::markNoteSynced(c, stepKey, questionId, note);
        };
    }
    if (opType == u"fav_toggle") {
        if (!payload.contains("favorited") || !payload["favorited"].is_boolean())
            return {}; // the service decided the state; what it is now is not known here
        const bool favorited = payload["favorited"].get<bool>();
        return [stepKey, questionId = *questionId, favorited](SqlConnection &c) {
            LocalRows::markFavoriteSynced(c, stepKey, questionId, favorited);
        };
    }
    if (reflection) {
        const QString reasonCode = JsonRead::text(JsonRead::at(payload, "reason_code"));
        return [stepKey, questionId = *questionId, reasonCode](SqlConnection &c) {
            LocalRows::markReflectionSynced(c, stepKey, questionId, reasonCode);
        };
    }
    return {};
}

QCoro::Task<SyncService::Outcome> SyncService::_send(QByteArray method, QString path, Json body, Json *answer)
{
    RequestOptions options;
    // Decoded below only when it is read: most deliveries need the status alone.
    options.responseType = RequestOptions::ResponseType::Bytes;
    ApiResult<ApiResponse> result = ApiResult<ApiResponse>::empty();
    if (method == "DELETE") {
        result = co_await m_api.del(std::move(path), std::move(body), std::move(options));
    } else {
        result = co_await m_api.post(std::move(path), std::move(body), std::move(options));
    }
    if (!result.ok())
        co_return Failure{result.error->statusCode, result.error->toString()};
    const ApiResponse &response = *result.data;
    if (!ServiceAnswer::is2xx(response.status)) {
        const QString code = ApiClient::_extractCode(ApiClient::answerJson(response));
        co_return Failure{response.status, QStringLiteral("HTTP %1: ").arg(response.status) + code};
    }
    if (answer)
        *answer = ApiClient::answerJson(response);
    co_return std::nullopt;
}

QCoro::Task<std::variant<QString, SyncService::Failure>> SyncService::_resolveBlockId(OfflineDb *db, Json payload)
{
    using Result = std::variant<QString, Failure>;
    if (!present(payload, "_local_block_id")) {
        const QString blockId = idOf(payload, "block_id");
        if (blockId.isEmpty())
            co_return Result(Failure{0, QStringLiteral("missing block id")});
        co_return Result(blockId);
    }
    const QString localId = idOf(payload, "_local_block_id");
    const DbResult<std::optional<DbRow>> row = co_await db->getLocalBlockRow(localId);
    if (!row.ok())
        co_return Result(Failure{0, row.errorMessage()});
    if (row->has_value()) {
        const QString serverId = idOf(**row, "server_id");
        if (serverId.isEmpty())
            co_return Result(Failure{0, QStringLiteral("block not yet synced")});
        co_return Result(serverId);
    }
    const DbResult<bool> startPending = co_await db->hasPendingBlockStart(localId);
    if (!startPending.ok())
        co_return Result(Failure{0, startPending.errorMessage()});
    if (*startPending)
        co_return Result(Failure{0, QStringLiteral("block not yet synced")});
    co_return Result(localId);
}

std::optional<std::variant<SyncService::Request, SyncService::Failure>>
SyncService::_targetOfPayload(const SyncOps::Op *op, const Json &payload)
{
    using Result = std::variant<Request, Failure>;
    if (op->target == SyncOps::Target::path)
        return Result(Request{op->path, QString(), true});
    if (op->target == SyncOps::Target::block && !present(payload, "_local_block_id")) {
        const QString blockId = idOf(payload, "block_id");
        if (blockId.isEmpty())
            return Result(Failure{0, QStringLiteral("missing block id")});
        return Result(Request{op->path, blockId, true});
    }
    return std::nullopt;
}

QCoro::Task<std::variant<SyncService::Request, SyncService::Failure>>
SyncService::_resolveTarget(OfflineDb *db, const SyncOps::Op *op, Json payload)
{
    using Result = std::variant<Request, Failure>;
    switch (op->target) {
    case SyncOps::Target::path:
        co_return Result(Request{op->path, QString(), true});
    case SyncOps::Target::block: {
        const auto resolved = co_await _resolveBlockId(db, payload);
        if (const Failure *failed = std::get_if<Failure>(&resolved))
            co_return Result(*failed);
        co_return Result(Request{op->path, std::get<QString>(resolved), true});
    }
    case SyncOps::Target::highlight: {
        // The highlight_id is the local id; a highlight without a row here is the service's own.
        const QString highlightId = idOf(payload, "highlight_id");
        const DbResult<std::optional<DbRow>> row = co_await db->getHighlightRowByLocalId(highlightId);
        if (!row.ok())
            co_return Result(Failure{0, row.errorMessage()});
        QString id = highlightId;
        if (row->has_value()) {
            id = idOf(**row, "server_id");
            if (id.isEmpty())
                co_return Result(Failure{0, QStringLiteral("highlight not yet synced")});
        }
        co_return Result(Request{Endpoints::highlight(id), QString(), true});
    }
    case SyncOps::Target::savedMedia: {
        const QString localId = idOf(payload, "_local_id");
        const DbResult<std::optional<DbRow>> row = co_await db->getSavedMediaByLocalId(localId);
        if (!row.ok())
            co_return Result(Failure{0, row.errorMessage()});
        // The item is gone here already: nothing is left to delete.
        if (!row->has_value())
            co_return Result(Request{QString(), QString(), false});
        const auto serverId = JsonRead::integer(JsonRead::at(**row, "server_id"), JsonRead::kNumbersOrTexts);
        if (!serverId)
            co_return Result(Failure{0, QStringLiteral("saved_media not yet synced")});
        co_return Result(Request{Endpoints::savedMediaItem(*serverId), QString(), true});
    }
    }
    co_return Result(Failure{0, QStringLiteral("no target")});
}

QCoro::Task<SyncService::Outcome> SyncService::_dispatch(OfflineDb *db, QString opType, Json payload,
                                                         LocalEffect *effect)
{
    const SyncOps::Op *op = SyncOps::find(opType);
    if (!op) {
        // An operation this build does not know: nothing to send, removed as delivered.
        logLine(kTag, QStringLiteral("unknown op_type ") + opType + QStringLiteral(" removed"));
        co_return std::nullopt;
    }
    if (op->needs && idOf(payload, op->needs).isEmpty())
        co_return std::nullopt;

    // Most targets are named by the payload alone; only a row to look up is awaited.
    std::optional<std::variant<Request, Failure>> target = _targetOfPayload(op, payload);
    if (!target) {
        _settleHeld();
        target = co_await _resolveTarget(db, op, payload);
    }
    if (const Failure *failed = std::get_if<Failure>(&*target))
        co_return *failed;
    const Request request = std::get<Request>(*target);
    if (!request.send)
        co_return std::nullopt;

    std::optional<qint64> elapsed;
    if (op->sendsElapsed && present(payload, "_local_id")) {
        // Read now, not when queued: the block's clock has run on since.
        const QString localId = idOf(payload, "_local_id");
        _settleHeld();
        const DbResult<qint64> read = co_await db->getBlockElapsed(localId);
        if (!read.ok())
            co_return Failure{0, read.errorMessage()};
        elapsed = *read;
    }
    Json body = SyncOps::replayBody(*op, payload, request.blockId, elapsed);
    Json answer;
    QString path = request.path;
    const bool awaitsAfter = _afterAwaits(op, payload);
    const Outcome failed =
        co_await _send(op->method, std::move(path), std::move(body), awaitsAfter ? &answer : nullptr);
    if (failed)
        co_return failed;
    if (!awaitsAfter) {
        *effect = _effectAfter(op, payload, request.blockId);
        co_return std::nullopt;
    }
    _settleHeld();
    co_return co_await _afterDelivery(db, op, payload, request.blockId, answer, effect);
}

bool SyncService::_afterAwaits(const SyncOps::Op *op, const Json &payload)
{
    switch (op->after) {
    case SyncOps::After::rekeyBlock:
    case SyncOps::After::setHighlightServerId:
    case SyncOps::After::setSavedMediaServerId:
        // Each of them stores what the answer names under the local id; without one there is nothing to store.
        return !idOf(payload, "_local_id").isEmpty();
    case SyncOps::After::nothing:
    case SyncOps::After::markResponseSynced:
    case SyncOps::After::markRowSynced:
    case SyncOps::After::purgeSavedMedia:
        break;
    }
    return false;
}

SyncService::LocalEffect SyncService::_effectAfter(const SyncOps::Op *op, const Json &payload, const QString &blockId)
{
    switch (op->after) {
    case SyncOps::After::markResponseSynced: {
        const Json &question = JsonRead::at(payload, "question_id");
        const std::optional<qint64> questionId =
            question.is_number_integer() ? JsonRead::integer(question) : std::nullopt;
        if (!questionId)
            return {};
        // Runs with the removal, before it: the delivered answer still counts as queued.
        return [blockId, questionId = *questionId](SqlConnection &c) {
            LocalRows::markResponseSynced(c, blockId, questionId);
        };
    }
    case SyncOps::After::markRowSynced:
        return _deliveredRowEffect(op->name, payload);
    case SyncOps::After::purgeSavedMedia:
        return [localId = idOf(payload, "_local_id")](SqlConnection &c) { LocalRows::purgeSavedMedia(c, localId); };
    case SyncOps::After::nothing:
    case SyncOps::After::rekeyBlock:
    case SyncOps::After::setHighlightServerId:
    case SyncOps::After::setSavedMediaServerId:
        break;
    }
    return {};
}

QCoro::Task<SyncService::Outcome> SyncService::_afterDelivery(OfflineDb *db, const SyncOps::Op *op, Json payload,
                                                              QString blockId, Json answer, LocalEffect *effect)
{
    switch (op->after) {
    case SyncOps::After::nothing:
        break;
    case SyncOps::After::rekeyBlock: {
        const QString serverId = JsonRead::idText(JsonRead::at(answer, "block_id"));
        const QString localId = idOf(payload, "_local_id");
        if (serverId.isEmpty() || localId.isEmpty())
            break;
        // A failure here leaves the operation queued: sent again with the same op_uuid, the service answers the
        // same block id and the re-keying finishes.
        const DbResult<void> set = co_await db->setBlockServerId(localId, serverId);
        if (!set.ok())
            co_return Failure{0, set.errorMessage()};
        const DbResult<void> migrated = co_await db->migrateLocalBlockId(localId, serverId);
        if (!migrated.ok())
            co_return Failure{0, migrated.errorMessage()};
        if (m_blockRekeyHook) {
            // A copy: the hook may be replaced while its work runs.
            const BlockRekeyHook hook = m_blockRekeyHook;
            QCoro::Task<bool> moving = hook(localId, serverId);
            const bool moved = co_await std::move(moving);
            if (!moved)
                co_return Failure{0, QStringLiteral("the block's local records could not be moved to its server id")};
        }
        break;
    }
    case SyncOps::After::markResponseSynced:
    case SyncOps::After::markRowSynced:
    case SyncOps::After::purgeSavedMedia:
        *effect = _effectAfter(op, payload, blockId);
        break;
    case SyncOps::After::setHighlightServerId: {
        const QString serverId = JsonRead::idText(JsonRead::at(answer, "id"));
        const QString localId = idOf(payload, "_local_id");
        if (serverId.isEmpty() || localId.isEmpty())
            break;
        const DbResult<void> set = co_await db->setHighlightServerId(localId, serverId);
        if (!set.ok())
            co_return Failure{0, set.errorMessage()};
        break;
    }
    case SyncOps::After::setSavedMediaServerId: {
        const Json &id = JsonRead::at(answer, "id");
        const std::optional<qint64> serverId = id.is_number_integer() ? JsonRead::integer(id) : std::nullopt;
        const QString localId = idOf(payload, "_local_id");
        if (!serverId || localId.isEmpty())
            break;
        const DbResult<void> set = co_await db->setSavedMediaServerId(localId, *serverId);
        if (!set.ok())
            co_return Failure{0, set.errorMessage()};
        break;
    }
    }
    co_return std::nullopt;
}
