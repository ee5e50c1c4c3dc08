#include "core/offline/offline_db.h"

#include "core/offline/offline_key_manager.h"
#include "support/offline_db_fixture.h"

#include <gtest/gtest.h>

using OfflineDbOpen = OfflineDbFixture;

TEST_F(OfflineDbOpen, FirstOpenMakesKeyAndSchema)
{
    const auto key = keyStore().values().value(QLatin1String(OfflineKeyManager::kKeyName));
    EXPECT_EQ(key.size(), 44);
    EXPECT_EQ(key, db().keyText());
    const auto rows = query(QStringLiteral("PRAGMA user_version"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["user_version"], 12);
}
