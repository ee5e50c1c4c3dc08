#include "core/offline/sync/outbox.h"

#include "core/offline/sync/sync_payload.h"
#include "core/offline/sync/sync_queue_rows.h"
#include "core/util/local_time.h"

Outbox::Queue::Queue(SqlConnection &db, const QString &ownerEmail, const QString &queuedAt)
    : m_db(db)
    , m_ownerEmail(ownerEmail)
    , m_queuedAt(queuedAt)
{
}

void Outbox::Queue::add(const SyncOps::Op &op, const QString &localId, const nlohmann::ordered_json &values)
{
    const DbRow stored = SyncPayload::withOwnerAndUuid(SyncOps::payload(op, localId, values), m_ownerEmail);
    SyncQueueRows::insert(m_db, op.name, stored, m_queuedAt);
}

QString Outbox::queueTime()
{
    return LocalTime::nowLocal();
}
