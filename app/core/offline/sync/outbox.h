#pragma once

#include "core/offline/db/db_result.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync/sync_ops.h"

#include <QString>

#include <QCoroTask>

#include <functional>

class SqlConnection;

// A local write and the operations it queues for the sync service, as one database job in one transaction: the rows
// and their operations are stored together or not at all, so the service never misses a row written here and never
// replays an operation whose row is not there.
class Outbox {
public:
    // The queue of one transaction.
    class Queue {
    public:
        // Queues the operation with the payload SyncOps gives for the values, its owner and a new operation id.
        void add(const SyncOps::Op &op, const QString &localId, const nlohmann::ordered_json &values);
        // The local time the operations are queued at, for rows written with them.
        const QString &time() const { return m_queuedAt; }

    private:
        friend class Outbox;
        Queue(SqlConnection &db, const QString &ownerEmail, const QString &queuedAt);

        SqlConnection &m_db;
        const QString &m_ownerEmail;
        const QString &m_queuedAt;
    };

    // Changes rows through the connection and queues through the queue; runs inside the transaction and may throw
    // (the transaction then rolls back and the failure comes back as a DbError).
    template<typename T> using Write = std::function<T(SqlConnection &, Queue &)>;

    // The operations carry ownerEmail (trimmed and lower-cased), the user whose replay sends them.
    template<typename T>
    static QCoro::Task<DbResult<T>> write(OfflineDb &db, QString ownerEmail, Write<T> write, const char *name)
    {
        const QString queuedAt = queueTime();
        std::function<T(SqlConnection &)> job = [write = std::move(write), ownerEmail = std::move(ownerEmail),
                                                 queuedAt](SqlConnection &c) {
            Queue queue(c, ownerEmail, queuedAt);
            return write(c, queue);
        };
        return db.inTransaction<T>(std::move(job), name);
    }

private:
    static QString queueTime();
};
