#pragma once

#include "core/offline/offline_db.h"
#include "core/offline/sync/sync_service.h"
#include "core/services/connectivity.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"

#include "support/fake_secure_store.h"
#include "support/fakes/fake_connectivity.h"
#include "support/study_rig.h"
#include "support/sync_client_rig.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

// A fresh local database in the test's documents folder (keyed through a FakeSecureStore), a scripted connectivity
// and a sync service over the database and a SyncClientRig's client, for the demo account. The retry pauses are
// recorded in `pauses`, not waited.
class LocalSyncRig {
public:
    explicit LocalSyncRig(SyncClientRig &client)
        : m_client(client)
    {
    }

    // Opens the database and makes the sync service; call it once the client is signed in.
    void startSync()
    {
        auto opened = ::waitFor(OfflineDb::openIn(&store, AppPaths::documents()));
        ASSERT_TRUE(opened && opened->ok()) << (opened ? opened->errorMessage().toStdString() : "timed out");
        db = std::move(*opened).value();
        sync = std::make_unique<SyncService>([this] { return db.get(); }, *m_client.api, connectivity,
                                             [this] { return signedInEmail; },
                                             [this](std::chrono::milliseconds p) { return recordPause(this, p); });
    }

    // The sync service goes before the database.
    void stopSync()
    {
        sync.reset();
        db.reset();
    }

    static QCoro::Task<> recordPause(LocalSyncRig *self, std::chrono::milliseconds pause)
    {
        self->pauses.append(pause);
        co_return;
    }

    template<typename T> T value(QCoro::Task<DbResult<T>> task)
    {
        auto result = ::waitFor(std::move(task), std::chrono::seconds(30));
        EXPECT_TRUE(result && result->ok()) << (result ? result->errorMessage().toStdString() : "timed out");
        if constexpr (!std::is_void_v<T>) {
            if (!result || !result->ok())
                return T{};
            return std::move(*result).value();
        }
    }

    qint64 enqueue(const char *opType, nlohmann::ordered_json payload, const QString &owner = StudyRig::demoEmail)
    {
        return value(db->enqueueSyncOp(QString::fromLatin1(opType), std::move(payload), owner));
    }

    std::vector<DbRow> sql(const QString &text, SqlArgs args = {})
    {
        return value(db->rawQuery(text, std::move(args)));
    }

    std::vector<DbRow> queue() { return sql(QStringLiteral("SELECT * FROM sync_queue ORDER BY id")); }

    void run()
    {
        const auto result = ::waitFor(sync->processNow(), std::chrono::seconds(60));
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->ok()) << result->errorMessage().toStdString();
    }

    FakeSecureStore keys;
    SecureStore store{keys};
    std::unique_ptr<OfflineDb> db;
    FakeConnectivity connectivityBackend;
    Connectivity connectivity{&connectivityBackend};
    std::optional<QString> signedInEmail = StudyRig::demoEmail;
    QList<std::chrono::milliseconds> pauses;
    std::unique_ptr<SyncService> sync;

private:
    SyncClientRig &m_client;
};
