#pragma once

#include "core/offline/offline_db.h"
#include "core/storage/secure_store.h"
#include "support/fake_secure_store.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh database for every test: halvetic_offline.db in the test's own documents folder, keyed through an
// in-memory secure store (FakeSecureStore). Helpers write rows directly so that tests state their starting data
// plainly.
class OfflineDbFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    OfflineDb &db() { return *m_db; }
    FakeSecureStore &keyStore() { return m_backend; }
    SecureStore &secureStore() { return *m_store; }

    // Opens another database in the same folder with the same store (the first one stays open).
    DbResult<std::unique_ptr<OfflineDb>> openAgain();
    // Closes the fixture's database (its thread ends after the jobs already queued).
    void closeDb() { m_db.reset(); }

    // Waits for an operation; a time-out fails the test and gives an error result.
    template<typename T> static DbResult<T> run(QCoro::Task<DbResult<T>> task)
    {
        auto result = ::waitFor(std::move(task));
        if (!result)
            return DbError{QStringLiteral("timed out")};
        return std::move(*result);
    }
    // Waits for an operation that must succeed and gives its value.
    template<typename T> static T value(QCoro::Task<DbResult<T>> task)
    {
        DbResult<T> result = run(std::move(task));
        EXPECT_TRUE(result.ok()) << result.errorMessage().toStdString();
        if constexpr (!std::is_void_v<T>) {
            if (!result.ok())
                return T{};
            return std::move(result).value();
        }
    }

    // Rows of a query, and a statement with bound values run as one job.
    std::vector<DbRow> query(const QString &sql, const SqlArgs &args = {});
    int exec(const QString &sql, const SqlArgs &args = {});

    // A question row with plain defaults (texts "Stem <id>", "Explanation <id>", answers "[]").
    static OfflineQuestionRow question(const QString &stepKey, qint64 stepInt, qint64 questionId);
    void insertQuestion(const OfflineQuestionRow &row);
    void insertBank(const QString &stepKey, qint64 stepInt, const QString &name = QStringLiteral("Bank"));
    void insertBlock(const QString &localId, const QString &stepKey, const QString &serverId = {});
    void insertResponse(const QString &blockLocalId, qint64 questionId, const QString &stepKey, bool correct,
                        const QString &syncStatus = QStringLiteral("pending"));
    qint64 insertSyncOp(const QString &opType, const QString &payload, qint64 attemptCount = 0);

private:
    FakeSecureStore m_backend;
    std::unique_ptr<SecureStore> m_store;
    std::unique_ptr<OfflineDb> m_db;
};
