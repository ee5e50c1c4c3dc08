#include <QRegularExpression>

#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "support/offline_db_fixture.h"

using json = nlohmann::ordered_json;

namespace {

QString payloadOf(const DbRow &row)
{
    return QString::fromStdString(row["payload"].get<std::string>());
}

class OfflineDbBlocksTest : public OfflineDbFixture {
protected:
    using OfflineDbFixture::insertSyncOp;
    qint64 insertSyncOp(const QString &opType, const char *payload, qint64 attemptCount = 0)
    {
        return OfflineDbFixture::insertSyncOp(opType, QString::fromUtf8(payload), attemptCount);
    }

    // Every table the bank operations touch, as text, to compare a whole database before and after.
    std::string snapshot()
    {
        std::string all;
        for (const char *table : {"local_blocks", "local_responses", "local_favorites", "local_notes",
                                  "local_highlights", "local_reflections", "sync_queue", "local_saved_media"}) {
            for (const auto &row :
                 query(QStringLiteral("SELECT * FROM ") + QLatin1String(table) + QStringLiteral(" ORDER BY rowid")))
                all += row.dump() + '\n';
        }
        return all;
    }

    // Makes the nth statement of the given kind on the table fail, as a failing disk or a full one would.
    void failOn(const char *event, const char *table)
    {
        exec(QStringLiteral("CREATE TEMP TRIGGER injected_failure BEFORE ") + QLatin1String(event) +
             QStringLiteral(" ON ") + QLatin1String(table) +
             QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    }

    void answer(const QString &block, qint64 question, const QString &stepKey, const QString &selected)
    {
        value(db().upsertResponse(json{{"block_local_id", block.toStdString()},
                                       {"question_id", question},
                                       {"step_key", stepKey.toStdString()},
                                       {"selected_answer", selected.toStdString()},
                                       {"is_correct", 1}}));
    }
};

TEST_F(OfflineDbBlocksTest, AllBlocksComeNewestFirstAcrossBanks)
{
    value(db().upsertBlock(
        json{{"local_id", "middle"}, {"step_key", "s2"}, {"user_id", ""}, {"created_at", "2026-02-01T10:00:00.000"}}));
    value(db().upsertBlock(
        json{{"local_id", "newest"}, {"step_key", "s1"}, {"user_id", ""}, {"created_at", "2026-03-01T10:00:00.000"}}));
    value(db().upsertBlock(
        json{{"local_id", "oldest"}, {"step_key", "s1"}, {"user_id", ""}, {"created_at", "2026-01-01T10:00:00.000"}}));
    std::vector<std::string> ids;
    for (const DbRow &row : value(db().getAllBlocks()))
        ids.push_back(row["local_id"].get<std::string>());
    EXPECT_EQ(ids, (std::vector<std::string>{"newest", "middle", "oldest"}));
}

TEST_F(OfflineDbBlocksTest, BlocksForStepCountAnswersOnlyWhereThereAreAny)
{
    value(db().upsertBlock(json{{"local_id", "old"},
                                {"step_key", "s1"},
                                {"user_id", ""},
                                {"correct_count", 0},
                                {"created_at", "2026-01-01T10:00:00.000"}}));
    value(db().upsertBlock(json{{"local_id", "new"},
                                {"step_key", "s1"},
                                {"user_id", ""},
                                {"correct_count", 5},
                                {"created_at", "2026-02-01T10:00:00.000"}}));
    value(db().upsertBlock(
        json{{"local_id", "other"}, {"step_key", "s2"}, {"user_id", ""}, {"created_at", "2026-03-01T10:00:00.000"}}));
    insertResponse(QStringLiteral("old"), 1, QStringLiteral("s1"), true);
    insertResponse(QStringLiteral("old"), 2, QStringLiteral("s1"), true);
    insertResponse(QStringLiteral("old"), 3, QStringLiteral("s1"), false);

    const auto blocks = value(db().getBlocksForStep(QStringLiteral("s1")));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]["local_id"], "new");
    EXPECT_EQ(blocks[0]["correct_count"], 5);
    EXPECT_FALSE(blocks[0].contains("answered_count"));
    EXPECT_EQ(blocks[1]["local_id"], "old");
    EXPECT_EQ(blocks[1]["correct_count"], 2);
    EXPECT_EQ(blocks[1]["answered_count"], 3);
}

TEST_F(OfflineDbBlocksTest, LookupsByLocalAndServerId)
{
    insertBlock(QStringLiteral("L1"), QStringLiteral("s1"), QStringLiteral("S1"));
    insertBlock(QStringLiteral("L2"), QStringLiteral("s1"));
    value(db().updateBlockElapsed(QStringLiteral("L1"), 42));

    EXPECT_EQ(value(db().getBlockById(QStringLiteral("S1"))).value()["local_id"], "L1");
    EXPECT_EQ(value(db().getBlockById(QStringLiteral("L2"))).value()["local_id"], "L2");
    EXPECT_FALSE(value(db().getLocalBlockRow(QStringLiteral("S1"))).has_value());
    EXPECT_EQ(value(db().getServerId(QStringLiteral("L1"))), QStringLiteral("S1"));
    EXPECT_EQ(value(db().getServerId(QStringLiteral("L2"))), std::nullopt);
    EXPECT_EQ(value(db().getServerId(QStringLiteral("none"))), std::nullopt);
    EXPECT_EQ(value(db().getBlockElapsed(QStringLiteral("L1"))), 42);
    EXPECT_EQ(value(db().getBlockElapsed(QStringLiteral("L2"))), 0);
    EXPECT_EQ(value(db().getBlockElapsed(QStringLiteral("none"))), 0);
}

TEST_F(OfflineDbBlocksTest, UpdatesChangeTheirRowAndNeverCreateOne)
{
    insertBlock(QStringLiteral("L1"), QStringLiteral("s1"));
    value(db().updateBlockCompletion(QStringLiteral("2026-05-01T09:00:00.000"), 7, QStringLiteral("L1")));
    value(db().setBlockServerId(QStringLiteral("L1"), QStringLiteral("S1")));
    const auto row = value(db().getLocalBlockRow(QStringLiteral("L1"))).value();
    EXPECT_EQ(row["completed_at"], "2026-05-01T09:00:00.000");
    EXPECT_EQ(row["correct_count"], 7);
    EXPECT_EQ(row["server_id"], "S1");
    EXPECT_EQ(row["sync_status"], "synced");

    value(db().updateBlockElapsed(QStringLiteral("missing"), 5));
    value(db().updateBlockCompletion(QStringLiteral("t"), 1, QStringLiteral("missing")));
    value(db().setBlockServerId(QStringLiteral("missing"), QStringLiteral("S")));
    value(db().setHighlightServerId(QStringLiteral("missing"), QStringLiteral("S")));
    value(db().markHighlightDeleted(QStringLiteral("missing")));
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) AS n FROM local_blocks"))[0]["n"], 1);
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) AS n FROM local_highlights"))[0]["n"], 0);
}

TEST_F(OfflineDbBlocksTest, UpsertRejectsNamesThatAreNoColumns)
{
    const auto result = run(db().upsertBlock(
        json{{"local_id", "L"}, {"step_key", "s"}, {"user_id", ""}, {"created_at", "t"}, {"label) --", "x"}}));
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(query(QStringLiteral("SELECT * FROM local_blocks")).empty());
}

struct MigrateCase {
    const char *name;
    bool serverRowExists;
};
void PrintTo(const MigrateCase &c, std::ostream *os)
{
    *os << c.name;
}

class OfflineDbMigrateTest : public OfflineDbBlocksTest, public ::testing::WithParamInterface<MigrateCase> {};

TEST_P(OfflineDbMigrateTest, MovesBlockAnswersAndQueuedOperations)
{
    // Ids holding "_" and "%": a LIKE pattern for "L_1%" would also match the neighbour "LX1%9".
    const QString local = QStringLiteral("L_1%");
    const QString neighbour = QStringLiteral("LX1%9");
    const QString server = QStringLiteral("S1");
    value(db().upsertBlock(json{{"local_id", local.toStdString()},
                                {"step_key", "s1"},
                                {"user_id", ""},
                                {"label", "local"},
                                {"created_at", "t1"},
                                {"sync_status", "pending"}}));
    insertBlock(neighbour, QStringLiteral("s1"));
    answer(local, 7, QStringLiteral("s1"), QStringLiteral("local answer"));
    answer(local, 8, QStringLiteral("s1"), QStringLiteral("only local"));
    answer(neighbour, 7, QStringLiteral("s1"), QStringLiteral("neighbour"));
    if (GetParam().serverRowExists) {
        value(db().upsertBlock(json{{"local_id", "S1"},
                                    {"server_id", "S1"},
                                    {"step_key", "s1"},
                                    {"user_id", ""},
                                    {"label", "mirrored"},
                                    {"created_at", "t0"},
                                    {"sync_status", "synced"}}));
        answer(server, 7, QStringLiteral("s1"), QStringLiteral("mirrored answer"));
    }
    const qint64 mine =
        insertSyncOp(QStringLiteral("block_answer"),
                     R"({"_local_block_id":"L_1%","question_id":7,"x":"\"_local_block_id\":\"L_1%\""})", 3);
    const qint64 theirs =
        insertSyncOp(QStringLiteral("block_answer"), R"({"_local_block_id":"LX1%9","question_id":7,"a":1})");

    value(db().migrateLocalBlockId(local, server));

    const auto blocks = query(QStringLiteral("SELECT local_id, server_id, label, sync_status FROM local_blocks "
                                             "ORDER BY local_id"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]["local_id"], "LX1%9");
    EXPECT_EQ(blocks[1]["local_id"], "S1");
    EXPECT_EQ(blocks[1]["server_id"], "S1");
    EXPECT_EQ(blocks[1]["sync_status"], "synced");
    EXPECT_EQ(blocks[1]["label"], GetParam().serverRowExists ? "mirrored" : "local");

    const auto answers = query(QStringLiteral("SELECT block_local_id, question_id, selected_answer FROM "
                                              "local_responses ORDER BY block_local_id, question_id"));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].dump(), R"({"block_local_id":"LX1%9","question_id":7,"selected_answer":"neighbour"})");
    EXPECT_EQ(answers[1].dump(), R"({"block_local_id":"S1","question_id":7,"selected_answer":"local answer"})");
    EXPECT_EQ(answers[2].dump(), R"({"block_local_id":"S1","question_id":8,"selected_answer":"only local"})");

    const auto ops = query(QStringLiteral("SELECT id, payload, attempt_count FROM sync_queue ORDER BY id"));
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]["id"], mine);
    EXPECT_EQ(ops[0]["attempt_count"], 3);
    // The escaped copy of the text inside a string value is not the key, and stays.
    EXPECT_EQ(payloadOf(ops[0]),
              QStringLiteral(R"({"_local_block_id":"S1","question_id":7,"x":"\"_local_block_id\":\"L_1%\""})"));
    EXPECT_EQ(ops[1]["id"], theirs);
    EXPECT_EQ(payloadOf(ops[1]), QStringLiteral(R"({"_local_block_id":"LX1%9","question_id":7,"a":1})"));
}

INSTANTIATE_TEST_SUITE_P(Cases, OfflineDbMigrateTest,
                         ::testing::Values(MigrateCase{"local_row_takes_the_server_id", false},
                                           MigrateCase{"mirrored_row_stays_local_answers_win", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OfflineDbBlocksTest, MigrateWithEqualOrEmptyIdChangesNothing)
{
    insertBlock(QStringLiteral("L"), QStringLiteral("s1"));
    answer(QStringLiteral("L"), 1, QStringLiteral("s1"), QStringLiteral("a"));
    insertSyncOp(QStringLiteral("block_start"), R"({"_local_id":"L","_local_block_id":"L"})");
    const std::string before = snapshot();
    value(db().migrateLocalBlockId(QStringLiteral("L"), QStringLiteral("L")));
    value(db().migrateLocalBlockId(QStringLiteral("L"), QString()));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OfflineDbBlocksTest, MigrateRollsBackWholeWhenTheLastStepFails)
{
    insertBlock(QStringLiteral("L"), QStringLiteral("s1"));
    answer(QStringLiteral("L"), 1, QStringLiteral("s1"), QStringLiteral("a"));
    insertSyncOp(QStringLiteral("block_answer"), R"({"_local_block_id":"L","question_id":1,"a":1})");
    const std::string before = snapshot();
    failOn("UPDATE", "sync_queue");
    EXPECT_FALSE(run(db().migrateLocalBlockId(QStringLiteral("L"), QStringLiteral("S"))).ok());
    EXPECT_EQ(snapshot(), before);
}

struct DeleteCase {
    const char *name;
    bool withOps; // deleteBlockWithOps rather than deleteLocalMirror
};
void PrintTo(const DeleteCase &c, std::ostream *os)
{
    *os << c.name;
}

class OfflineDbDeleteBlockTest : public OfflineDbBlocksTest, public ::testing::WithParamInterface<DeleteCase> {
protected:
    QCoro::Task<DbResult<void>> remove(const QString &id)
    {
        return GetParam().withOps ? db().deleteBlockWithOps(id) : db().deleteLocalMirror(id);
    }
};

TEST_P(OfflineDbDeleteBlockTest, DeletesAnswersBlockAndItsOperationsOnly)
{
    insertBlock(QStringLiteral("b_1"), QStringLiteral("s1"));
    insertBlock(QStringLiteral("bx1"), QStringLiteral("s1"));
    answer(QStringLiteral("b_1"), 1, QStringLiteral("s1"), QStringLiteral("a"));
    answer(QStringLiteral("bx1"), 1, QStringLiteral("s1"), QStringLiteral("a"));
    insertSyncOp(QStringLiteral("block_start"), R"({"_local_id":"b_1","step":"s1"})");
    insertSyncOp(QStringLiteral("block_answer"), R"({"_local_block_id":"b_1","question_id":1,"a":1})");
    insertSyncOp(QStringLiteral("block_start"), R"({"_local_id":"bx1","step":"s1"})");
    insertSyncOp(QStringLiteral("block_answer"), R"({"_local_block_id":"bx1","question_id":1,"a":1})");
    insertSyncOp(QStringLiteral("block_answer"), R"({"_local_block_id":"b_10","question_id":1,"a":1})");

    value(remove(QStringLiteral("b_1")));

    EXPECT_EQ(query(QStringLiteral("SELECT local_id FROM local_blocks")).size(), 1u);
    EXPECT_EQ(query(QStringLiteral("SELECT block_local_id FROM local_responses"))[0]["block_local_id"], "bx1");
    const auto ops = query(QStringLiteral("SELECT payload FROM sync_queue ORDER BY id"));
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_TRUE(payloadOf(ops[0]).contains(QStringLiteral("\"bx1\"")));
    EXPECT_TRUE(payloadOf(ops[1]).contains(QStringLiteral("\"bx1\"")));
    EXPECT_TRUE(payloadOf(ops[2]).contains(QStringLiteral("\"b_10\"")));
}

TEST_P(OfflineDbDeleteBlockTest, FailurePartWayLeavesEverything)
{
    insertBlock(QStringLiteral("b1"), QStringLiteral("s1"));
    answer(QStringLiteral("b1"), 1, QStringLiteral("s1"), QStringLiteral("a"));
    insertSyncOp(QStringLiteral("block_start"), R"({"_local_id":"b1"})");
    const std::string before = snapshot();
    failOn("DELETE", "sync_queue");
    EXPECT_FALSE(run(remove(QStringLiteral("b1"))).ok());
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, OfflineDbDeleteBlockTest,
                         ::testing::Values(DeleteCase{"local_mirror", false}, DeleteCase{"block_with_ops", true}),
                         [](const auto &info) { return std::string(info.param.name); });

class OfflineDbClearProgressTest : public OfflineDbBlocksTest {
protected:
    void SetUp() override
    {
        OfflineDbBlocksTest::SetUp();
        // Bank "s_1" and a neighbour "sx1" that a LIKE pattern for "s_1" would also match.
        for (const char *bank : {"s_1", "sx1"}) {
            const QString key = QLatin1String(bank);
            const QString block = QStringLiteral("block-") + key;
            insertBlock(block, key);
            answer(block, 1, key, QStringLiteral("a"));
            value(db().upsertFavorite(key, 1, true));
            value(db().upsertNote(key, 1, QStringLiteral("n")));
            value(db().upsertReflection(key, 1, QStringLiteral("misread"), QStringLiteral("pending")));
            value(db().upsertHighlight(json{{"local_id", QString(QStringLiteral("h-") + key).toStdString()},
                                            {"step_key", bank},
                                            {"question_id", 1},
                                            {"zone", "question"},
                                            {"selected_text", "x"},
                                            {"created_at", "t"}}));
            value(db().upsertSavedMedia(json{{"local_id", QString(QStringLiteral("m-") + key).toStdString()},
                                             {"step_key", bank},
                                             {"question_id", 1},
                                             {"filename", "f.png"},
                                             {"media_type", "image"},
                                             {"created_at", "t"},
                                             {"updated_at", "t"}}));
            const std::string id = block.toStdString();
            const std::string k = bank;
            insertSyncOp(QStringLiteral("block_start"),
                         QString::fromStdString(json{{"_local_id", id}, {"step", k}}.dump()));
            insertSyncOp(QStringLiteral("block_answer"),
                         QString::fromStdString(json{{"_local_block_id", id}, {"question_id", 1}, {"a", 1}}.dump()));
            insertSyncOp(QStringLiteral("fav_toggle"), QString::fromStdString(json{{"step", k}, {"qid", 1}}.dump()));
            insertSyncOp(QStringLiteral("note_save"), QString::fromStdString(json{{"step_key", k}, {"q", 1}}.dump()));
            insertSyncOp(QStringLiteral("saved_media_add"),
                         QString::fromStdString(json{{"_local_id", "m-" + k}, {"step_key", k}}.dump()));
            insertSyncOp(QStringLiteral("reflection"), QString::fromStdString(json{{"qbank_id", k}, {"q", 1}}.dump()));
            insertSyncOp(QStringLiteral("block_delete"), QString::fromStdString(json{{"block_id", "S9"}}.dump()));
            insertSyncOp(QStringLiteral("highlight_delete"), QString::fromStdString(json{{"id", "h9"}}.dump()));
            insertSyncOp(QStringLiteral("saved_media_delete"), QString::fromStdString(json{{"id", 9}}.dump()));
        }
    }
    std::vector<std::string> column(const QString &sql)
    {
        std::vector<std::string> values;
        for (const auto &row : query(sql))
            values.push_back(row.front().dump());
        return values;
    }
};

TEST_F(OfflineDbClearProgressTest, RemovesTheBankProgressAndItsOperationsOnly)
{
    insertQuestion(question(QStringLiteral("s_1"), 1, 1));
    const auto removed = value(db().clearQbankProgress(QStringLiteral("s_1")));
    EXPECT_EQ(removed, QStringList{QStringLiteral("block-s_1")});

    for (const char *table :
         {"local_blocks", "local_responses", "local_favorites", "local_notes", "local_highlights", "local_reflections"})
        EXPECT_EQ(column(QStringLiteral("SELECT step_key FROM ") + QLatin1String(table)),
                  std::vector<std::string>{"\"sx1\""})
            << table;
    EXPECT_EQ(column(QStringLiteral("SELECT step_key FROM local_saved_media ORDER BY step_key")),
              (std::vector<std::string>{"\"s_1\"", "\"sx1\""}));
    EXPECT_EQ(column(QStringLiteral("SELECT step_key FROM offline_questions")), std::vector<std::string>{"\"s_1\""});

    const auto ops = query(QStringLiteral("SELECT op_type, payload FROM sync_queue ORDER BY id"));
    std::vector<std::string> left;
    for (const auto &op : ops)
        left.push_back(op["op_type"].get<std::string>() + " " + op["payload"].get<std::string>());
    EXPECT_EQ(left, (std::vector<std::string>{
                        R"(reflection {"qbank_id":"s_1","q":1})",
                        R"(block_delete {"block_id":"S9"})",
                        R"(highlight_delete {"id":"h9"})",
                        R"(saved_media_delete {"id":9})",
                        R"(block_start {"_local_id":"block-sx1","step":"sx1"})",
                        R"(block_answer {"_local_block_id":"block-sx1","question_id":1,"a":1})",
                        R"(fav_toggle {"step":"sx1","qid":1})",
                        R"(note_save {"step_key":"sx1","q":1})",
                        R"(saved_media_add {"_local_id":"m-sx1","step_key":"sx1"})",
                        R"(reflection {"qbank_id":"sx1","q":1})",
                        R"(block_delete {"block_id":"S9"})",
                        R"(highlight_delete {"id":"h9"})",
                        R"(saved_media_delete {"id":9})",
                    }));
}

struct FailurePoint {
    const char *name;
    const char *event;
    const char *table;
};
void PrintTo(const FailurePoint &c, std::ostream *os)
{
    *os << c.name;
}

class OfflineDbClearProgressFailureTest : public OfflineDbClearProgressTest,
                                          public ::testing::WithParamInterface<FailurePoint> {};

TEST_P(OfflineDbClearProgressFailureTest, RollsBackWhole)
{
    const std::string before = snapshot();
    failOn(GetParam().event, GetParam().table);
    EXPECT_FALSE(run(db().clearQbankProgress(QStringLiteral("s_1"))).ok());
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, OfflineDbClearProgressFailureTest,
                         ::testing::Values(FailurePoint{"first_queue_delete", "DELETE", "sync_queue"},
                                           FailurePoint{"last_table", "DELETE", "local_reflections"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SyncedCase {
    const char *name;
    std::vector<std::pair<std::string, qint64>> queued; // (payload, attempt_count) of block_answer rows
    const char *expectedStatus;
};
void PrintTo(const SyncedCase &c, std::ostream *os)
{
    *os << c.name;
}

class OfflineDbMarkSyncedTest : public OfflineDbBlocksTest, public ::testing::WithParamInterface<SyncedCase> {};

TEST_P(OfflineDbMarkSyncedTest, MarksUnlessANewerAnswerWaits)
{
    insertResponse(QStringLiteral("b_1"), 7, QStringLiteral("s1"), true);
    for (const auto &[payload, attempts] : GetParam().queued)
        insertSyncOp(QStringLiteral("block_answer"), QString::fromStdString(payload), attempts);
    value(db().markResponseSynced(QStringLiteral("b_1"), 7));
    EXPECT_EQ(query(QStringLiteral("SELECT sync_status FROM local_responses"))[0]["sync_status"],
              GetParam().expectedStatus);
}

const std::string kDelivered = R"({"_local_block_id":"b_1","question_id":7,"selected_answer":"1"})";
INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineDbMarkSyncedTest,
    ::testing::Values(SyncedCase{"only_the_delivered_one", {{kDelivered, 0}}, "synced"},
                      SyncedCase{
                          "a_newer_answer_waits",
                          {{kDelivered, 0}, {R"({"_local_block_id":"b_1","question_id":7,"selected_answer":"2"})", 0}},
                          "pending"},
                      SyncedCase{"quarantined_one_does_not_count", {{kDelivered, 0}, {kDelivered, 1000000}}, "synced"},
                      SyncedCase{"other_question_and_like_lookalike_block",
                                 {{kDelivered, 0},
                                  {R"({"_local_block_id":"b_1","question_id":17,"selected_answer":"2"})", 0},
                                  {R"({"_local_block_id":"bx1","question_id":7,"selected_answer":"2"})", 0}},
                                 "synced"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(OfflineDbBlocksTest, TheWaitingAnswersFollowEveryChangeOfTheQueueAndAReopen)
{
    // The answers waiting for a question are looked up in an index the connection keeps beside the queue; each kind
    // of change to the queue must reach it. The block id holds a quote and a backslash, escaped in the payloads.
    const QString block = QStringLiteral("b\"\\1");
    const QString delivered = QStringLiteral(R"({"_local_block_id":"b\"\\1","question_id":7,"selected_answer":"1"})");
    const QString newer = QStringLiteral(R"({"_local_block_id":"b\"\\1","question_id":7,"selected_answer":"2"})");
    insertResponse(block, 7, QStringLiteral("s1"), true);
    const auto statusAfterMark = [&] {
        exec(QStringLiteral("UPDATE local_responses SET sync_status = 'pending'"));
        value(db().markResponseSynced(block, 7));
        return query(QStringLiteral("SELECT sync_status FROM local_responses"))[0]["sync_status"].get<std::string>();
    };
    insertSyncOp(QStringLiteral("block_answer"), delivered, 0);
    EXPECT_EQ(statusAfterMark(), "synced");
    const qint64 second = insertSyncOp(QStringLiteral("block_answer"), newer, 0);
    EXPECT_EQ(statusAfterMark(), "pending");

    struct Step {
        const char *name;
        const char *sql;
        const char *status;
    };
    const Step steps[] = {
        {"quarantined", "UPDATE sync_queue SET attempt_count = 1000000 WHERE id = ?", "synced"},
        {"pending again", "UPDATE sync_queue SET attempt_count = 0 WHERE id = ?", "pending"},
        {"re-keyed to another block", "UPDATE sync_queue SET payload = replace(payload, ':\"b', ':\"x') WHERE id = ?",
         "synced"},
        {"re-keyed back", "UPDATE sync_queue SET payload = replace(payload, ':\"x', ':\"b') WHERE id = ?", "pending"},
        {"another type", "UPDATE sync_queue SET op_type = 'block_timer' WHERE id = ?", "synced"},
        {"an answer again", "UPDATE sync_queue SET op_type = 'block_answer' WHERE id = ?", "pending"},
        {"removed", "DELETE FROM sync_queue WHERE id = ?", "synced"},
    };
    for (const Step &step : steps) {
        exec(QString::fromLatin1(step.sql), {second});
        EXPECT_EQ(statusAfterMark(), step.status) << step.name;
    }

    // Opened again, the index is built from the rows the file holds.
    insertSyncOp(QStringLiteral("block_answer"), newer, 0);
    exec(QStringLiteral("UPDATE local_responses SET sync_status = 'pending'"));
    closeDb();
    auto reopened = openAgain();
    ASSERT_TRUE(reopened.ok());
    OfflineDb &again = *reopened.value();
    EXPECT_EQ(value(again.markResponseSynced(block, 7)), false);
    EXPECT_EQ(value(again.rawQuery(QStringLiteral("SELECT sync_status FROM local_responses")))[0]["sync_status"],
              "pending");
}

// A delivered note, favourite or reflection, its row as it is now and what else is queued for rows like it.
struct DeliveredCase {
    struct Queued {
        qint64 question;
        const char *bank;
        bool deliveredValue; // false: the other value
        qint64 attempts;
    };
    const char *name;
    const char *rowStatus;  // nullptr: there is no row
    bool rowHoldsDelivered; // false: the row was changed after the delivered operation was queued
    std::vector<Queued> others;
    const char *expectedStatus; // nullptr: still no row
};
void PrintTo(const DeliveredCase &c, std::ostream *os)
{
    *os << c.name;
}

class OfflineDbDeliveredUserDataTest : public OfflineDbBlocksTest, public ::testing::WithParamInterface<DeliveredCase> {
protected:
    // One kind of user data: its operation, its payload as the question service queues it, its row, and the mark.
    struct Kind {
        const char *name;
        const char *opType;
        const char *table;
        const char *payload; // %1 question id, %2 bank key, %3 value
        const char *delivered;
        const char *other;
        std::function<void(OfflineDbDeliveredUserDataTest &, bool delivered, const QString &status)> write;
        std::function<bool(OfflineDbDeliveredUserDataTest &)> mark;
    };

    static std::vector<Kind> kinds()
    {
        const QString s1 = QStringLiteral("s1");
        return {
            {"note", "note_save", "local_notes",
             R"({"question_id":%1,"step":"%2","note":"%3","_owner":"demo@torvane.app","_op_uuid":"u"})", "A", "B",
             [s1](OfflineDbDeliveredUserDataTest &t, bool delivered, const QString &status) {
                 t.value(t.db().upsertNote(s1, 9, delivered ? QStringLiteral("A") : QStringLiteral("B"), status));
             },
             [s1](OfflineDbDeliveredUserDataTest &t) {
                 return t.value(t.db().markNoteSynced(s1, 9, QStringLiteral("A")));
             }},
            {"favourite", "fav_toggle", "local_favorites",
             R"({"question_id":%1,"step":"%2","favorited":%3,"_owner":"demo@torvane.app","_op_uuid":"u"})", "true",
             "false",
             [s1](OfflineDbDeliveredUserDataTest &t, bool delivered, const QString &status) {
                 t.value(t.db().upsertFavorite(s1, 9, delivered, std::nullopt, status));
             },
             [s1](OfflineDbDeliveredUserDataTest &t) { return t.value(t.db().markFavoriteSynced(s1, 9, true)); }},
            {"reflection", "reflection", "local_reflections",
             R"({"question_id":"%1","qbank_id":"%2","reason_code":"%3","_owner":"demo@torvane.app","_op_uuid":"u"})",
             "misread", "self_doubt",
             [s1](OfflineDbDeliveredUserDataTest &t, bool delivered, const QString &status) {
                 t.value(t.db().upsertReflection(
                     s1, 9, delivered ? QStringLiteral("misread") : QStringLiteral("self_doubt"), status));
             },
             [s1](OfflineDbDeliveredUserDataTest &t) {
                 return t.value(t.db().markReflectionSynced(s1, 9, QStringLiteral("misread")));
             }},
        };
    }

    static QString payload(const Kind &kind, qint64 question, const char *bank, bool delivered)
    {
        return QString::fromLatin1(kind.payload)
            .arg(question)
            .arg(QLatin1String(bank), QLatin1String(delivered ? kind.delivered : kind.other));
    }
};

TEST_P(OfflineDbDeliveredUserDataTest, MarksTheRowSyncedOnlyWhenItStillHoldsWhatWasDelivered)
{
    const DeliveredCase &c = GetParam();
    // All three kinds share the queue: each counts only its own operation type.
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        if (c.rowStatus)
            kind.write(*this, c.rowHoldsDelivered, QString::fromLatin1(c.rowStatus));
        insertSyncOp(QString::fromLatin1(kind.opType), payload(kind, 9, "s1", true));
        for (const DeliveredCase::Queued &other : c.others)
            insertSyncOp(QString::fromLatin1(kind.opType),
                         payload(kind, other.question, other.bank, other.deliveredValue), other.attempts);
    }
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const bool marked = kind.mark(*this);
        const auto rows = query(QStringLiteral("SELECT sync_status FROM ") + QLatin1String(kind.table) +
                                QStringLiteral(" WHERE step_key = 's1' AND question_id = 9"));
        ASSERT_EQ(rows.size(), c.expectedStatus ? 1u : 0u);
        if (c.expectedStatus) {
            EXPECT_EQ(rows[0]["sync_status"], c.expectedStatus);
        }
        EXPECT_EQ(marked, c.rowStatus && std::string_view(c.rowStatus) == "pending" && c.expectedStatus &&
                              std::string_view(c.expectedStatus) == "synced");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineDbDeliveredUserDataTest,
    ::testing::Values(
        DeliveredCase{"only_the_delivered_one", "pending", true, {}, "synced"},
        DeliveredCase{"changed_meanwhile", "pending", false, {{9, "s1", false, 0}}, "pending"},
        DeliveredCase{"saved_again_unchanged", "pending", true, {{9, "s1", true, 0}}, "pending"},
        DeliveredCase{"changed_without_a_queued_change", "pending", false, {}, "pending"},
        DeliveredCase{"a_quarantined_one_does_not_count", "pending", true, {{9, "s1", false, 1000000}}, "synced"},
        DeliveredCase{"other_questions_and_banks_do_not_count",
                      "pending",
                      true,
                      {{91, "s1", false, 0}, {19, "s1", false, 0}, {9, "s10", false, 0}, {9, "S1", false, 0}},
                      "synced"},
        DeliveredCase{"replaced_by_the_mirror_meanwhile", "synced", true, {}, "synced"},
        DeliveredCase{"no_row", nullptr, true, {}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

struct PreviewCase {
    const char *name;
    QString html;
    QString preview;
};
void PrintTo(const PreviewCase &c, std::ostream *os)
{
    *os << c.name;
}

class StemPreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(StemPreviewTest, Converts)
{
    EXPECT_EQ(OfflineDb::stemPreview(GetParam().html), GetParam().preview);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StemPreviewTest,
    ::testing::Values(
        PreviewCase{"long_plain_text_cut_at_160", QString(200, u'a'), QString(160, u'a')},
        PreviewCase{"image_only", QStringLiteral("<IMG src=\"x.png\"/>"), QStringLiteral("[image]")},
        PreviewCase{"tags_become_blanks_and_collapse", QStringLiteral("<p>A</p>\n<p>B&nbsp;&nbsp;C</p>"),
                    QStringLiteral("A B C")},
        PreviewCase{"entities_in_order_double_decoding_intended", QStringLiteral("&amp;lt;b&amp;gt; 1&#8211;2&#8212;3"),
                    QStringLiteral("<b> 1\u20132\u20143")},
        PreviewCase{"no_break_space_is_white_space", QStringLiteral("\u00a0 x \u00a0y\u00a0"), QStringLiteral("x y")},
        PreviewCase{"trailing_blank_after_cut_removed", QString(159, u'a') + QStringLiteral(" bcd"),
                    QString(159, u'a')},
        PreviewCase{"surrogate_pair_not_split", QString(159, u'a') + QStringLiteral("\U0001F600z"),
                    QString(159, u'a')}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(OfflineDbBlocksTest, FavouritesWithPreviewListDownloadedQuestionsNewestFirst)
{
    auto stem = question(QStringLiteral("s1"), 1, 1);
    stem.questionHtml = QStringLiteral("<p>A &amp; B</p><img src=x>");
    insertQuestion(stem);
    insertQuestion(question(QStringLiteral("s1"), 1, 2));
    insertQuestion(question(QStringLiteral("s1"), 1, 3));
    value(db().upsertFavorite(QStringLiteral("s1"), 1, true, QStringLiteral("2026-01-02T00:00:00.000")));
    value(db().upsertFavorite(QStringLiteral("s1"), 2, true, QStringLiteral("2026-01-03T00:00:00.000")));
    value(db().upsertFavorite(QStringLiteral("s1"), 3, false));
    value(db().upsertFavorite(QStringLiteral("s1"), 99, true)); // not downloaded

    const auto favourites = value(db().getFavoritesWithPreview(QStringLiteral("s1")));
    ASSERT_EQ(favourites.size(), 2u);
    EXPECT_EQ(favourites[0].dump(),
              R"({"step_key":"s1","id":2,"preview":"Stem 2","created_at":"2026-01-03T00:00:00.000"})");
    EXPECT_EQ(favourites[1].dump(),
              R"({"step_key":"s1","id":1,"preview":"A & B [image]","created_at":"2026-01-02T00:00:00.000"})");
}

TEST_F(OfflineDbBlocksTest, FavouritesNotesAndTheirDefaults)
{
    value(db().upsertFavorite(QStringLiteral("s1"), 1, true));
    value(db().upsertFavorite(QStringLiteral("s1"), 2, true, QStringLiteral("srv"), QStringLiteral("synced")));
    value(db().upsertFavorite(QStringLiteral("s1"), 2, false));
    const auto rows = query(QStringLiteral("SELECT * FROM local_favorites ORDER BY question_id"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["sync_status"], "pending");
    static const QRegularExpression localTime(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"));
    EXPECT_TRUE(localTime.match(QString::fromStdString(rows[0]["created_at"].get<std::string>())).hasMatch());
    EXPECT_EQ(rows[1]["is_favorited"], 0);
    EXPECT_TRUE(value(db().isFavorited(QStringLiteral("s1"), 1)));
    EXPECT_FALSE(value(db().isFavorited(QStringLiteral("s1"), 2)));
    EXPECT_FALSE(value(db().isFavorited(QStringLiteral("s1"), 3)));
    EXPECT_EQ(value(db().getFavoriteIds(QStringLiteral("s1"))), std::vector<qint64>{1});

    EXPECT_EQ(value(db().getNote(QStringLiteral("s1"), 1)), std::nullopt);
    value(db().upsertNote(QStringLiteral("s1"), 1, QStringLiteral("first")));
    value(db().upsertNote(QStringLiteral("s1"), 1, QStringLiteral("second"), QStringLiteral("synced")));
    EXPECT_EQ(value(db().getNote(QStringLiteral("s1"), 1)), QStringLiteral("second"));
    exec(QStringLiteral("UPDATE local_notes SET note = NULL"));
    EXPECT_EQ(value(db().getNote(QStringLiteral("s1"), 1)), std::nullopt);
}

TEST_F(OfflineDbBlocksTest, ReflectionCountsAlwaysHoldTheFourKeys)
{
    value(db().upsertReflection(QStringLiteral("s1"), 1, QStringLiteral("misread"), QStringLiteral("pending")));
    value(db().upsertReflection(QStringLiteral("s1"), 2, QStringLiteral("misread"), QStringLiteral("synced")));
    value(db().upsertReflection(QStringLiteral("s1"), 3, QStringLiteral("other"), QStringLiteral("pending")));
    value(db().upsertReflection(QStringLiteral("s2"), 4, QStringLiteral("self_doubt"), QStringLiteral("pending")));

    EXPECT_EQ(value(db().getReflectionCounts(QStringLiteral("s1"))).dump(),
              R"({"knowledge_gap":0,"memory_lapse":0,"misread":2,"self_doubt":0})");
    EXPECT_EQ(value(db().getReflectionCounts(QStringLiteral("s1"), std::vector<qint64>{2, 3})).dump(),
              R"({"knowledge_gap":0,"memory_lapse":0,"misread":1,"self_doubt":0})");
    EXPECT_EQ(value(db().getReflectionCounts(QStringLiteral("s1"), std::vector<qint64>{})).dump(),
              R"({"knowledge_gap":0,"memory_lapse":0,"misread":2,"self_doubt":0})");
    EXPECT_EQ(value(db().getReflectionCounts(QStringLiteral("none"))).dump(),
              R"({"knowledge_gap":0,"memory_lapse":0,"misread":0,"self_doubt":0})");

    EXPECT_TRUE(value(db().hasPendingReflection(QStringLiteral("s1"), 1)));
    EXPECT_FALSE(value(db().hasPendingReflection(QStringLiteral("s1"), 2)));
    EXPECT_EQ(value(db().getReflectionsForQuestions(QStringLiteral("s1"), {1, 3, 4})),
              (QMap<qint64, QString>{{1, QStringLiteral("misread")}, {3, QStringLiteral("other")}}));
    EXPECT_TRUE(value(db().getReflectionsForQuestions(QStringLiteral("s1"), {})).isEmpty());
}

TEST_F(OfflineDbBlocksTest, DeletedHighlightsAreHiddenFromTheQuestionButFoundById)
{
    value(db().upsertHighlight(json{{"local_id", "h1"},
                                    {"step_key", "s1"},
                                    {"question_id", 1},
                                    {"zone", "question"},
                                    {"selected_text", "a"},
                                    {"created_at", "t"}}));
    value(db().upsertHighlight(json{{"local_id", "h2"},
                                    {"step_key", "s1"},
                                    {"question_id", 1},
                                    {"zone", "explanation"},
                                    {"selected_text", "b"},
                                    {"color", "pink"},
                                    {"created_at", "t"}}));
    value(db().setHighlightServerId(QStringLiteral("h1"), QStringLiteral("srv1")));
    value(db().markHighlightDeleted(QStringLiteral("h2")));

    const auto live = value(db().getHighlightsForQuestion(QStringLiteral("s1"), 1));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]["local_id"], "h1");
    EXPECT_EQ(live[0]["server_id"], "srv1");
    EXPECT_EQ(live[0]["sync_status"], "synced");
    EXPECT_EQ(live[0]["color"], "yellow");
    const auto deleted = value(db().getHighlightRowByLocalId(QStringLiteral("h2"))).value();
    EXPECT_EQ(deleted["deleted"], 1);
    EXPECT_EQ(deleted["sync_status"], "deleted_pending");
}

TEST_F(OfflineDbBlocksTest, AnswersAreOnePerBlockAndQuestion)
{
    answer(QStringLiteral("b1"), 1, QStringLiteral("s1"), QStringLiteral("1"));
    answer(QStringLiteral("b1"), 1, QStringLiteral("s1"), QStringLiteral("2"));
    answer(QStringLiteral("b1"), 2, QStringLiteral("s1"), QStringLiteral("3"));
    const auto answers = value(db().getResponsesForBlock(QStringLiteral("b1")));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(value(db().hasPendingResponse(QStringLiteral("b1"), 1)));
    exec(QStringLiteral("UPDATE local_responses SET sync_status = 'synced' WHERE question_id = 1"));
    EXPECT_FALSE(value(db().hasPendingResponse(QStringLiteral("b1"), 1)));
    EXPECT_EQ(query(QStringLiteral(
                  "SELECT selected_answer FROM local_responses WHERE question_id = 1"))[0]["selected_answer"],
              "2");
}

} // namespace
