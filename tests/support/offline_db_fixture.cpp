#include "support/offline_db_fixture.h"

#include "core/storage/app_paths.h"
#include "core/util/local_time.h"

void OfflineDbFixture::SetUp()
{
    m_store = std::make_unique<SecureStore>(m_backend);
    auto opened = openAgain();
    ASSERT_TRUE(opened.ok()) << opened.errorMessage().toStdString();
    m_db = std::move(opened).value();
}

void OfflineDbFixture::TearDown()
{
    m_db.reset();
}

DbResult<std::unique_ptr<OfflineDb>> OfflineDbFixture::openAgain()
{
    return run(OfflineDb::openIn(m_store.get(), AppPaths::documents()));
}

std::vector<DbRow> OfflineDbFixture::query(const QString &sql, const SqlArgs &args)
{
    return value(db().rawQuery(sql, args));
}

int OfflineDbFixture::exec(const QString &sql, const SqlArgs &args)
{
    return value(db().job<int>([sql, args](SqlConnection &c) { return c.execute(sql, args); }, "test"));
}

OfflineQuestionRow OfflineDbFixture::question(const QString &stepKey, qint64 stepInt, qint64 questionId)
{
    OfflineQuestionRow row;
    row.stepKey = stepKey;
    row.stepInt = stepInt;
    row.questionId = questionId;
    row.questionHtml = QStringLiteral("Stem ") + QString::number(questionId);
    row.explanationHtml = QStringLiteral("Explanation ") + QString::number(questionId);
    row.answersJson = QStringLiteral("[]");
    return row;
}

void OfflineDbFixture::insertQuestion(const OfflineQuestionRow &row)
{
    value(db().insertQuestion(row));
}

void OfflineDbFixture::insertBank(const QString &stepKey, qint64 stepInt, const QString &name)
{
    exec(QStringLiteral("INSERT INTO offline_banks (step_key, step_int, bank_name) VALUES (?, ?, ?)"),
         {stepKey, stepInt, name});
}

void OfflineDbFixture::insertBlock(const QString &localId, const QString &stepKey, const QString &serverId)
{
    exec(QStringLiteral("INSERT INTO local_blocks (local_id, server_id, step_key, user_id, created_at) VALUES (?, ?, "
                        "?, '', ?)"),
         {localId, serverId.isEmpty() ? SqlValue() : SqlValue(serverId), stepKey, LocalTime::nowLocal()});
}

void OfflineDbFixture::insertResponse(const QString &blockLocalId, qint64 questionId, const QString &stepKey,
                                      bool correct, const QString &syncStatus)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO local_responses (block_local_id, question_id, step_key, "
                        "selected_answer, is_correct, sync_status) VALUES (?, ?, ?, '1', ?, ?)"),
         {blockLocalId, questionId, stepKey, correct ? 1 : 0, syncStatus});
}

qint64 OfflineDbFixture::insertSyncOp(const QString &opType, const QString &payload, qint64 attemptCount)
{
    return value(db().job<qint64>(
        [opType, payload, attemptCount](SqlConnection &c) {
            c.execute(QStringLiteral("INSERT INTO sync_queue (op_type, payload, created_at, attempt_count) VALUES "
                                     "(?, ?, ?, ?)"),
                      {opType, payload, LocalTime::nowLocal(), attemptCount});
            return c.lastInsertRowId();
        },
        "test"));
}
