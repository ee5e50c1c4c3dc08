#include "core/saved_media/saved_media_service.h"

#include "core/offline/db_json.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync_service.h"
#include "core/saved_media/saved_media_vault.h"
#include "core/services/connectivity.h"
#include "core/util/local_time.h"
#include "core/util/log.h"

#include <QUuid>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {
const char kTag[] = "SavedMediaService";

Json optionalText(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json();
}

OfflineDb &openDb(const SavedMediaService::DbProvider &provider)
{
    OfflineDb *db = provider ? provider() : nullptr;
    if (!db)
        throw std::runtime_error("the local database is not open");
    return *db;
}

template<typename T> T valueOf(DbResult<T> result)
{
    if (!result.ok())
        throw std::runtime_error(result.errorMessage().toStdString());
    return std::move(result).value();
}

void check(DbResult<void> result)
{
    if (!result.ok())
        throw std::runtime_error(result.errorMessage().toStdString());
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
    try {
        OfflineDb &db = openDb(m_db);
        const std::optional<DbRow> existing =
            valueOf(co_await db.findSavedMedia(request.stepKey, request.questionId, request.filename));
        QString localId;
        Json serverId;
        QString createdAt;
        const QString now = LocalTime::nowUtc();
        if (existing) {
            // The same file of the same question is the same item: keep its id, server id, date and bytes.
            localId = DbJson::text(existing->value("local_id", Json()));
            serverId = existing->value("server_id", Json());
            createdAt = DbJson::text(existing->value("created_at", Json()));
        } else {
            localId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            if (!co_await m_vault.save(request.bytes, localId, request.mediaType))
                co_return std::nullopt;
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
        check(co_await db.upsertSavedMedia(std::move(row)));
        DbRow payload{{"_local_id", localId.toStdString()},
                      {"step", request.stepKey.toStdString()},
                      {"question_id", request.questionId},
                      {"filename", request.filename.toStdString()},
                      {"media_type", request.mediaType.toStdString()},
                      {"bank_name", request.bankName.toStdString()},
                      {"note", optionalText(request.note)}};
        QString opType = QStringLiteral("saved_media_add");
        valueOf(co_await db.enqueueSyncOp(std::move(opType), std::move(payload), owner()));
        if (_online() && m_startSync)
            m_startSync();
        co_return localId;
    } catch (const std::exception &e) {
        logLine(kTag, QStringLiteral("save failed: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> SavedMediaService::editNote(QString localId, std::optional<QString> note)
{
    try {
        OfflineDb &db = openDb(m_db);
        std::optional<DbRow> row = valueOf(co_await db.getSavedMediaByLocalId(localId));
        if (!row)
            co_return false;
        (*row)["note"] = optionalText(note);
        (*row)["updated_at"] = LocalTime::nowUtc().toStdString();
        (*row)["sync_status"] = "pending";
        DbRow payload{{"_local_id", localId.toStdString()},
                      {"step", row->value("step_key", Json())},
                      {"question_id", row->value("question_id", Json())},
                      {"filename", row->value("filename", Json())},
                      {"media_type", row->value("media_type", Json())},
                      {"bank_name", row->value("bank_name", Json())},
                      {"note", optionalText(note)}};
        check(co_await db.upsertSavedMedia(std::move(*row)));
        QString opType = QStringLiteral("saved_media_add");
        valueOf(co_await db.enqueueSyncOp(std::move(opType), std::move(payload), owner()));
        if (_online() && m_startSync)
            m_startSync();
        co_return true;
    } catch (const std::exception &e) {
        logLine(kTag, QStringLiteral("editNote failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<bool> SavedMediaService::remove(QString localId)
{
    try {
        m_vault.remove(localId);
        OfflineDb &db = openDb(m_db);
        const std::optional<DbRow> row = valueOf(co_await db.getSavedMediaByLocalId(localId));
        if (!row)
            co_return true;
        check(co_await db.markSavedMediaDeleted(localId));
        DbRow payload{{"_local_id", localId.toStdString()}};
        QString opType = QStringLiteral("saved_media_delete");
        valueOf(co_await db.enqueueSyncOp(std::move(opType), std::move(payload), owner()));
        if (_online() && m_startSync)
            m_startSync();
        co_return true;
    } catch (const std::exception &e) {
        logLine(kTag, QStringLiteral("delete failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}
