#pragma once

#include "core/offline/db/db_result.h"
#include "core/offline/sync/sync_state.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class Connectivity;
namespace SyncOps {
struct Op;
}
class OfflineDb;
class SessionManager;
class SqlConnection;

// Replays the operations queued in sync_queue to the study service, oldest first, one at a time: on start-up, at
// each sign-in, when connectivity comes back and when a writer asks. A delivered operation (2xx) is removed and its
// local effect applied; one the service rejects (400, 422) is quarantined, with the dependants of a rejected
// block_start; any other failure is counted and retried on a later run, after a pause of 2, 4, 6 or 8 s for its first
// four failures. Operations are replayed only while someone is signed in, and only those queued by that user (rows
// without an owner are replayed too; an empty owner is nobody's); the others stay queued as they are. A run ends at
// the first answer that ends the session (401) and as soon as that user is no longer signed in: what it has not
// sent stays queued untouched for the next sign-in.
class SyncService : public QObject {
    Q_OBJECT
public:
    using Sleeper = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    // The signed-in e-mail, or none while nobody is signed in.
    using SignedInEmail = std::function<std::optional<QString>()>;
    using DbProvider = std::function<OfflineDb *()>;
    // Moves what the application keeps elsewhere under a block's local id (its filters, for one) to the server id
    // its delivered block_start got; false (or a failure) keeps the block_start queued, to be sent again.
    using BlockRekeyHook = std::function<QCoro::Task<bool>(QString oldId, QString newId)>;

    static constexpr int kMaxPasses = 50;
    static constexpr std::size_t kSettleBatch = 16;
    static constexpr std::chrono::milliseconds kSettleDelay{5};

    static SyncService &instance();
    // The session manager's e-mail while its status is signed in, else none.
    static std::optional<QString> sessionEmail();
    static std::optional<QString> signedInEmailOf(const SessionManager &session);

    SyncService(DbProvider db, ApiClient &api, Connectivity &connectivity, SignedInEmail signedInEmail,
                Sleeper sleeper = {}, QObject *parent = nullptr);
    ~SyncService() override;

    // Replaces the signed-in e-mail source.
    void setSignedInEmail(SignedInEmail signedInEmail) { m_signedInEmail = std::move(signedInEmail); }
    // Set by the application root; without one a delivered block_start re-keys only the database.
    void setBlockRekeyHook(BlockRekeyHook hook) { m_blockRekeyHook = std::move(hook); }

    // Replaces any earlier subscription; every change to a connected state starts a run; then drains once.
    void startListening();
    // Replaces any earlier session subscription; from then on each time the session becomes signed in (or signed
    // in as another user) a run starts when online, as the drain of startListening() does. Which operations a run
    // replays still comes from the signed-in e-mail source.
    void followSession(SessionManager &session);
    // One run; returns at once when a run is in progress (the trigger is dropped). A failure outside any single
    // operation (the queue cannot be read) comes back as an error, after the state has been published.
    QCoro::Task<DbResult<void>> processNow();
    QCoro::Task<DbResult<void>> refreshState();
    // Starts a run without waiting for it; its result is dropped.
    void startProcessing();

    SyncState *state() { return &m_state; }
    bool isBusy() const { return m_busy; }

private:
    struct Failure {
        int status = 0; // the answer's status; 0 without an answer
        QString text;
    };
    using Outcome = std::optional<Failure>; // none: delivered
    // Where a replay goes: its path and the block it names (empty for other targets); send is false when there is
    // nothing left to send and the operation counts as delivered.
    struct Request {
        QString path;
        QString blockId;
        bool send = true;
    };
    enum class OpResult { delivered, notDelivered, sessionEnded };
    // What a delivery changes locally, run on the database thread right before the operation's removal.
    using LocalEffect = std::function<void(SqlConnection &)>;

    QCoro::Task<> _drainIfOnline();
    void _onSessionChanged();
    // The signed-in e-mail, trimmed and lower-cased; none while nobody (or nobody known) is signed in.
    std::optional<QString> _signedInKey() const;
    QCoro::Task<DbResult<void>> _run(OfflineDb *db);
    // decoded: the row's payload parsed, none when it is not JSON.
    QCoro::Task<OpResult> _processOp(OfflineDb *db, DbRow row, std::optional<nlohmann::ordered_json> decoded);
    // A delivery's local effect that may follow without being awaited goes to *effect.
    QCoro::Task<Outcome> _dispatch(OfflineDb *db, QString opType, nlohmann::ordered_json payload, LocalEffect *effect);
    // The answer's JSON goes to *answer when one is given; without one the answer is never decoded.
    QCoro::Task<Outcome> _send(QByteArray method, QString path, nlohmann::ordered_json body,
                               nlohmann::ordered_json *answer);
    // The block id to send, or the failure that keeps the operation waiting.
    QCoro::Task<std::variant<QString, Failure>> _resolveBlockId(OfflineDb *db, nlohmann::ordered_json payload);
    QCoro::Task<std::variant<Request, Failure>> _resolveTarget(OfflineDb *db, const SyncOps::Op *op,
                                                               nlohmann::ordered_json payload);
    // The target when the payload alone names it (a path, or a block by its server id); none when a row must be
    // looked up.
    static std::optional<std::variant<Request, Failure>> _targetOfPayload(const SyncOps::Op *op,
                                                                          const nlohmann::ordered_json &payload);
    // Whether what follows the delivery waits for the database (re-keying, a server id to store) and reads the
    // answer; the other steps are local effects that run with the removal.
    static bool _afterAwaits(const SyncOps::Op *op, const nlohmann::ordered_json &payload);
    static LocalEffect _effectAfter(const SyncOps::Op *op, const nlohmann::ordered_json &payload,
                                    const QString &blockId);
    // What follows a delivered replay (SyncOps::After); a failure keeps the operation queued.
    QCoro::Task<Outcome> _afterDelivery(OfflineDb *db, const SyncOps::Op *op, nlohmann::ordered_json payload,
                                        QString blockId, nlohmann::ordered_json answer, LocalEffect *effect);
    // Marks the local row of a delivered note, favourite or reflection "synced" when it still holds what was sent.
    static LocalEffect _deliveredRowEffect(const QString &opType, const nlohmann::ordered_json &payload);
    QCoro::Task<DbResult<void>> _publishEnd(OfflineDb *db);
    // Whether the operation, delivered and sent again, leaves the service as the first delivery left it.
    static bool _sameWhenSentAgain(const QString &opType, const nlohmann::ordered_json &payload);
    // Holds a delivery for settling (see m_held); at once, with every delivery held before it, when `now`.
    void _holdSettle(OfflineDb *db, LocalEffect effect, qint64 id, QString sent, bool now);
    // Hands the held deliveries to the database.
    void _settleHeld();
    bool _ownedBySignedIn(const nlohmann::ordered_json &payload, const QString &email) const;

    DbProvider m_db;
    ApiClient &m_api;
    Connectivity &m_connectivity;
    SignedInEmail m_signedInEmail;
    Sleeper m_sleeper;
    BlockRekeyHook m_blockRekeyHook;
    QMetaObject::Connection m_subscription;
    QMetaObject::Connection m_sessionSubscription;
    // Who was signed in when the session last changed, so that a change that keeps the user starts nothing.
    std::optional<QString> m_sessionUser;
    bool m_busy = false;
    // Delivered operations of the run whose removal failed, counted on the database thread.
    std::shared_ptr<std::atomic<int>> m_unremoved = std::make_shared<std::atomic<int>>(0);
    // Deliveries of the run not yet handed to the database. They go as one job, settled in one transaction, when
    // kSettleBatch of them wait, kSettleDelay after the first of them, or before any other database call of the run,
    // whichever comes first; so the database settles them in call order, before anything the run asks later.
    struct SettleBatch;
    std::shared_ptr<SettleBatch> m_held;
    QTimer m_settleTimer;
    SyncState m_state;
    QDateTime m_lastSyncedAt;
};
