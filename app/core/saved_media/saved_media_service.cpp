#include "core/saved_media/saved_media_service.h"

#include "core/offline/db/local_rows.h"
#include "core/offline/offline_db.h"
#include "core/offline/offline_first.h"
#include "core/offline/sync/outbox.h"
#include "core/offline/sync/sync_ops.h"
#include "core/offline/sync/sync_service.h"
#include "core/saved_media/saved_media_vault.h"
#include "core/services/connectivity.h"
#include "core/util/json_read.h"
#include "core/util/local_time.h"
#include "core/util/log.h"

#include <QUuid>

using Json = nlohmann::ordered_json;

namespace {
const char kTag[] = "SavedMediaService";

Json optionalText(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json();
}

// What a saved_media_add sends: the row's item as it stands.
Json addValues(const DbRow &row)
{
    return Json{{"step", JsonRead::at(row, "step_key")},       {"question_id", JsonRead::at(row, "question_id")},
                {"filename", JsonRead::at(row, "filename")},   {"media_type", JsonRead::at(row, "media_type")},
                {"bank_name", JsonRead::at(row, "bank_name")}, {"note", JsonRead::at(row, "note")}};
}
} // namespace

SavedMediaService &SavedMediaService::instance()
{
    static SavedMediaService service([] { return OfflineDb::instance(); }, SavedMediaVault::instance(),
                                     Connectivity::instance(), [] { SyncService::instance().startProcessing(); },
                                     &SyncService::sessionEmail);
    return service;
}

SavedMediaService::SavedMediaService(DbProvider db, SavedMediaVault &vault, Connectivity &connectivity,
                                     std::function<void()> startSync, SignedInEmail signedInEmail)
    : m_db(std::move(db))
    , m_vault(vault)
    , m_connectivity(connectivity)
    , m_startSync(std::move(startSync))
    , m_signedInEmail(std::move(signedInEmail))
{
}

bool SavedMediaService::_online() const
{
    return m_connectivity.isOnline();
}

QString SavedMediaService::owner() const
{
    return m_signedInEmail ? m_signedInEmail().value_or(QString()) : QString();
}

QCoro::Task<std::optional<QString>> SavedMediaService::save(SaveRequest request)
{
    const auto failed = [](const QString &why) { logLine(kTag, QStringLiteral("save failed: ") + why); };
    OfflineDb *db = m_db ? m_db() : nullptr;
    if (!db) {
        failed(OfflineFirst::notOpen().message);
        co_return std::nullopt;
    }
    const DbResult<std::optional<DbRow>> existing =
        co_await db->findSavedMedia(request.stepKey, request.questionId, request.filename);
    if (!existing) {
        failed(existing.errorMessage());
        co_return std::nullopt;
    }
    QString localId;
    Json serverId;
    QString createdAt;
    // The encrypted files of a new item, kept only once its row is written.
    QString newItem;
    const QString now = LocalTime::nowUtc();
    if (existing->has_value()) {
        // The same file of the same question is the same item: keep its id, server id, date and bytes.
        const DbRow &item = **existing;
        localId = JsonRead::idText(JsonRead::at(item, "local_id"), JsonRead::kNumbersAsJson);
        serverId = JsonRead::at(item, "server_id");
        createdAt = JsonRead::text(JsonRead::at(item, "created_at"));
    } else {
        localId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const bool stored = co_await m_vault.save(request.bytes, localId, request.mediaType);
        if (!stored)
            co_return std::nullopt;
        newItem = localId;
        createdAt = now;
    }
    DbRow row{{"local_id", localId.toStdString()},
              {"server_id", serverId},
              {"step_key", request.stepKey.toStdString()},
              {"step_int", request.stepInt ? Json(*request.stepInt) : Json()},
              {"question_id", request.questionId},
              {"filename", request.filename.toStdString()},
              {"media_type", request.mediaType.toStdString()},
              {"bank_name", request.bankName.toStdString()},
              {"note", optionalText(request.note)},
              {"created_at", createdAt.toStdString()},
              {"updated_at", now.toStdString()},
              {"sync_status", "pending"},
              {"deleted", 0}};
    Outbox::Write<void> write = [localId, row](SqlConnection &c, Outbox::Queue &queue) {
        LocalRows::upsertSavedMedia(c, row);
        queue.add(SyncOps::op(SyncOps::Type::savedMediaAdd), localId, addValues(row));
    };
    const QString ownerEmail = owner();
    const DbResult<void> written = co_await Outbox::write(*db, ownerEmail, std::move(write), "saveSavedMedia");
    if (!written) {
        failed(written.errorMessage());
        // No row names them: the files of a new item whose row was not written would never be read or removed.
        if (!newItem.isEmpty())
            m_vault.remove(newItem);
        co_return std::nullopt;
    }
    if (_online() && m_startSync)
        m_startSync();
    co_return localId;
}

QCoro::Task<bool> SavedMediaService::editNote(QString localId, std::optional<QString> note)
{
    OfflineDb *db = m_db ? m_db() : nullptr;
    if (!db) {
        logLine(kTag, QStringLiteral("editNote failed: ") + OfflineFirst::notOpen().message);
        co_return false;
    }
    const Json noteValue = optionalText(note);
    const QString updatedAt = LocalTime::nowUtc();
    // Read, rewrite and queue in one transaction; false when there is no row.
    Outbox::Write<bool> write = [localId, noteValue, updatedAt](SqlConnection &c, Outbox::Queue &queue) {
        std::optional<DbRow> row = LocalRows::savedMediaByLocalId(c, localId);
        if (!row)
            return false;
        (*row)["note"] = noteValue;
        (*row)["updated_at"] = updatedAt.toStdString();
        (*row)["sync_status"] = "pending";
        LocalRows::upsertSavedMedia(c, *row);
        queue.add(SyncOps::op(SyncOps::Type::savedMediaAdd), localId, addValues(*row));
        return true;
    };
    const QString ownerEmail = owner();
    const DbResult<bool> written = co_await Outbox::write(*db, ownerEmail, std::move(write), "editSavedMediaNote");
    if (!written) {
        logLine(kTag, QStringLiteral("editNote failed: ") + written.errorMessage());
        co_return false;
    }
    if (!*written)
        co_return false;
    if (_online() && m_startSync)
        m_startSync();
    co_return true;
}

QCoro::Task<bool> SavedMediaService::remove(QString localId)
{
    OfflineDb *db = m_db ? m_db() : nullptr;
    if (!db) {
        logLine(kTag, QStringLiteral("delete failed: ") + OfflineFirst::notOpen().message);
        co_return false;
    }
    // Marked deleted and queued in one transaction; false (nothing queued) when there is no row.
    Outbox::Write<bool> write = [localId](SqlConnection &c, Outbox::Queue &queue) {
        if (!LocalRows::savedMediaByLocalId(c, localId))
            return false;
        LocalRows::markSavedMediaDeleted(c, localId);
        queue.add(SyncOps::op(SyncOps::Type::savedMediaDelete), localId, Json::object());
        return true;
    };
    const QString ownerEmail = owner();
    const DbResult<bool> queued = co_await Outbox::write(*db, ownerEmail, std::move(write), "deleteSavedMedia");
    if (!queued) {
        logLine(kTag, QStringLiteral("delete failed: ") + queued.errorMessage());
        co_return false;
    }
    // The files go once the delete is recorded: a delete that failed leaves the item whole, bytes included.
    m_vault.remove(localId);
    if (*queued && _online() && m_startSync)
        m_startSync();
    co_return true;
}
