#include "core/offline/sync/sync_service.h"

#include "core/api/device_info_service.h"
#include "core/auth/auth_service.h"
#include "core/auth/biometric_service.h"
#include "core/auth/session_manager.h"
#include "core/my_app.h"
#include "core/offline/db/db_json.h"
#include "core/offline/db/local_rows.h"
#include "core/offline/sync/outbox.h"
#include "core/offline/sync/sync_ops.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/device_id_service.h"
#include "core/util/json_read.h"
#include "features/qbank/data/block_filter_store.h"

#include "support/fakes/fake_local_authenticator.h"
#include "support/sync_db_fixture.h"

#include <QFile>
#include <QUuid>

#include <map>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Json payloadOf(const DbRow &row)
{
    return DbJson::parse(QString::fromStdString(row["payload"].get<std::string>())).value_or(Json());
}

// A session manager with its own keys and authentication service over the given client.
struct SessionStack {
    explicit SessionStack(ApiClient &api)
        : auth(api, store, deviceId, deviceInfo, biometrics)
        , session(auth, biometrics, store, nullptr)
    {
    }

    FakeSecureStore keys;
    SecureStore store{keys};
    FakeLocalAuthenticator localAuth;
    DeviceInfoService deviceInfo;
    DeviceIdService deviceId{store};
    BiometricService biometrics{&localAuth, store};
    AuthService auth;
    SessionManager session;
};

QCoro::Task<bool> refuseToMove(QString, QString)
{
    co_return false;
}

QCoro::Task<> noPause()
{
    co_return;
}

class SyncServiceTest : public SyncDbFixture {
protected:
    void SetUp() override
    {
        SyncDbFixture::SetUp();
        if (HasFatalFailure())
            return;
        // As the application root wires it: a delivered block_start moves the block's filters too.
        sync->setBlockRekeyHook(&BlockFilterStore::migrateBlockId);
    }

    void insertBlock(const QString &localId, const QString &serverId = {})
    {
        sql(QStringLiteral("INSERT INTO local_blocks (local_id, server_id, step_key, user_id, total_questions, "
                           "created_at, sync_status, elapsed_seconds) VALUES (?, ?, 'step1', '', 3, "
                           "'2026-12-21T10:00:00.000', 'pending', 125)"),
            {localId, serverId.isEmpty() ? SqlValue() : SqlValue(serverId)});
    }
    void insertResponse(const QString &blockId, qint64 questionId)
    {
        sql(QStringLiteral("INSERT INTO local_responses (block_local_id, question_id, step_key, selected_answer, "
                           "is_correct, sync_status) VALUES (?, ?, 'step1', 'B', 1, 'pending')"),
            {blockId, questionId});
    }
    static Json answerOp(const QString &localBlockId, qint64 questionId)
    {
        return Json{{"_local_block_id", localBlockId.toStdString()},
                    {"question_id", questionId},
                    {"selected_answer", "B"},
                    {"is_correct", true},
                    {"step", "step1"}};
    }
    // The writes the question service makes offline: the row and its queued operation in one transaction.
    static QCoro::Task<DbResult<void>> writeOffline(OfflineDb *db, SyncOps::Type type, Json values,
                                                    std::function<void(SqlConnection &, const QString &)> row)
    {
        Outbox::Write<void> write = [type, values, row](SqlConnection &c, Outbox::Queue &queue) {
            row(c, queue.time());
            queue.add(SyncOps::op(type), QString(), values);
        };
        return Outbox::write(*db, demoEmail, std::move(write), "test write");
    }

    static QCoro::Task<bool> saveNoteOffline(OfflineDb *db, qint64 questionId, QString note)
    {
        const Json values{{"question_id", questionId}, {"step", "step1"}, {"note", note.toStdString()}};
        std::function<void(SqlConnection &, const QString &)> row = [questionId, note](SqlConnection &c,
                                                                                       const QString &now) {
            LocalRows::upsertNote(c, QStringLiteral("step1"), questionId, note, now, QStringLiteral("pending"));
        };
        const DbResult<void> written = co_await writeOffline(db, SyncOps::Type::noteSave, values, std::move(row));
        co_return written.ok();
    }

    static QCoro::Task<bool> toggleFavouriteOffline(OfflineDb *db, qint64 questionId, QString)
    {
        // The stored state flips, and the operation carries the new one.
        Outbox::Write<bool> write = [questionId](SqlConnection &c, Outbox::Queue &queue) {
            const bool favorited =
                JsonRead::integer(c.scalar(QStringLiteral("SELECT is_favorited FROM local_favorites WHERE step_key = "
                                                          "'step1' AND question_id = ?"),
                                           {questionId}),
                                  JsonRead::kNumbersOrTexts)
                    .value_or(0) != 1;
            LocalRows::upsertFavorite(c, QStringLiteral("step1"), questionId, favorited, queue.time(),
                                      QStringLiteral("pending"));
            queue.add(SyncOps::op(SyncOps::Type::favToggle), QString(),
                      Json{{"question_id", questionId}, {"step", "step1"}, {"favorited", favorited}});
            return favorited;
        };
        const DbResult<bool> written = co_await Outbox::write(*db, demoEmail, std::move(write), "test toggle");
        co_return written.ok();
    }

    static QCoro::Task<bool> saveReflectionOffline(OfflineDb *db, qint64 questionId, QString reasonCode)
    {
        const Json values{{"question_id", QString::number(questionId).toStdString()},
                          {"qbank_id", "step1"},
                          {"reason_code", reasonCode.toStdString()}};
        std::function<void(SqlConnection &, const QString &)> row = [questionId, reasonCode](SqlConnection &c,
                                                                                             const QString &now) {
            LocalRows::upsertReflection(c, QStringLiteral("step1"), questionId, reasonCode, now,
                                        QStringLiteral("pending"));
        };
        const DbResult<void> written = co_await writeOffline(db, SyncOps::Type::reflection, values, std::move(row));
        co_return written.ok();
    }

    std::vector<Json> bodiesTo(const QString &path) const
    {
        std::vector<Json> out;
        for (const auto &a : routes.appliedTo(path))
            out.push_back(a.body);
        return out;
    }
};
} // namespace

TEST_F(SyncServiceTest, ReplaysInIdOrderSendsWhatEachOperationNamesAndRemovesWhatWasDelivered)
{
    routes.addBlock(QStringLiteral("500"));
    enqueue("fav_toggle", {{"question_id", 11}, {"step", "step1"}, {"favorited", true}});
    enqueue("note_save", {{"question_id", 12}, {"step", "step1"}}); // no note: sent as null
    enqueue("reflection", {{"question_id", "13"}, {"qbank_id", "step1"}, {"reason_code", "misread"}});
    enqueue("block_timer", {{"block_id", "500"}, {"elapsed_seconds", 61}});
    enqueue("block_answer", {{"block_id", 500},
                             {"question_id", 14},
                             {"selected_answer", "C"},
                             {"is_correct", false},
                             {"step", "step1"},
                             {"selected_answer_id", nullptr}});
    enqueue("block_complete", {{"block_id", "500"}, {"correct_count", 2}, {"total_questions", 3}});
    enqueue("fav_toggle", {{"question_id", 15}, {"step", "step1"}, {"favorited", nullptr}});
    enqueue("block_delete", {{"block_id", "500"}});
    enqueue("block_delete", {});       // nothing to send
    enqueue("mystery_op", {{"x", 1}}); // unknown: removed without a request

    run();

    QStringList paths;
    for (const auto &a : routes.applied())
        paths.append(a.path);
    EXPECT_EQ(paths, (QStringList{u"/api/fav/toggle"_s, u"/api/note"_s, u"/api/reflection"_s, u"/api/block/timer"_s,
                                  u"/api/block/answer"_s, u"/api/block/complete"_s, u"/api/fav/toggle"_s,
                                  u"/api/account/delete-block"_s}));
    const auto applied = routes.applied();
    EXPECT_EQ(applied[0].body, (Json{{"question_id", 11}, {"step", "step1"}, {"favorited", true}}));
    EXPECT_EQ(applied[1].body, (Json{{"question_id", 12}, {"step", "step1"}, {"note", nullptr}}));
    EXPECT_EQ(applied[2].body, (Json{{"question_id", "13"}, {"qbank_id", "step1"}, {"reason_code", "misread"}}));
    EXPECT_EQ(applied[3].body, (Json{{"block_id", "500"}, {"elapsed_seconds", 61}}));
    // Only creating operations carry op_uuid; a null selected_answer_id is left out.
    const Json answer = applied[4].body;
    EXPECT_EQ(answer["block_id"], "500");
    EXPECT_FALSE(answer.contains("selected_answer_id"));
    EXPECT_TRUE(answer["op_uuid"].is_string());
    EXPECT_EQ(applied[6].body, (Json{{"question_id", 15}, {"step", "step1"}}));
    for (const auto &a : applied) {
        for (const auto &[key, v] : a.body.items())
            EXPECT_FALSE(key.starts_with('_')) << a.path.toStdString() << " sent " << key;
        if (a.path != u"/api/block/answer") {
            EXPECT_FALSE(a.body.contains("op_uuid")) << a.path.toStdString();
        }
    }

    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(sync->state()->status(), SyncStatus::allSynced);
    EXPECT_EQ(sync->state()->pendingCount(), 0);
    EXPECT_TRUE(sync->state()->lastSyncedAt().isValid());
    EXPECT_TRUE(pauses.isEmpty());
}

TEST_F(SyncServiceTest, AnOfflineBlockIsRekeyedEverywhereAndItsAnswersFollowInTheSamePass)
{
    const QString localId = uuid();
    insertBlock(localId);
    for (qint64 q : {101, 102, 103})
        insertResponse(localId, q);
    ASSERT_TRUE(::waitFor(BlockFilterStore::save(localId, QStringLiteral("1,2"), QStringLiteral("7"))).value_or(false));

    enqueue("block_start", {{"_local_id", localId.toStdString()},
                            {"step", "step1"},
                            {"total_questions", 3},
                            {"question_ids", {101, 102, 103}},
                            {"label", "Offline block"},
                            {"sec_per_question", 90}});
    for (qint64 q : {101, 102, 103})
        enqueue("block_answer", answerOp(localId, q));
    enqueue("block_timer", {{"_local_block_id", localId.toStdString()}, {"elapsed_seconds", 130}});
    // Another user's operation on the same block stays queued, but is re-keyed with the rest.
    const qint64 foreign = enqueue("block_complete", {{"_local_block_id", localId.toStdString()}, {"correct_count", 3}},
                                   QStringLiteral("someone@else.org"));

    run();

    const QString serverId = QStringLiteral("1234567");
    const auto starts = bodiesTo(QStringLiteral("/api/block/start"));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["elapsed_seconds"], 125); // read from the block when replayed
    EXPECT_EQ(starts[0]["is_exam_mode"], false);
    EXPECT_EQ(starts[0]["sec_per_question"], 90);
    const auto answers = bodiesTo(QStringLiteral("/api/block/answer"));
    ASSERT_EQ(answers.size(), 3u);
    for (const Json &a : answers)
        EXPECT_EQ(a["block_id"], serverId.toStdString());
    EXPECT_EQ(bodiesTo(QStringLiteral("/api/block/timer")).at(0)["block_id"], serverId.toStdString());

    const auto blocks = sql(QStringLiteral("SELECT local_id, server_id, sync_status FROM local_blocks"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["local_id"], serverId.toStdString());
    EXPECT_EQ(blocks[0]["server_id"], serverId.toStdString());
    EXPECT_EQ(blocks[0]["sync_status"], "synced");
    const auto responses = sql(QStringLiteral("SELECT block_local_id, sync_status FROM local_responses"));
    ASSERT_EQ(responses.size(), 3u);
    for (const DbRow &r : responses) {
        EXPECT_EQ(r["block_local_id"], serverId.toStdString());
        EXPECT_EQ(r["sync_status"], "synced");
    }
    const auto left = queue();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["id"], foreign);
    EXPECT_EQ(payloadOf(left[0])["_local_block_id"], serverId.toStdString());
    EXPECT_EQ(left[0]["attempt_count"], 0);

    const auto filters = ::waitFor(BlockFilterStore::loadAllRaw()).value();
    EXPECT_FALSE(filters.contains(localId));
    EXPECT_EQ(filters.value(serverId).subjects, QStringLiteral("1,2"));
}

TEST_F(SyncServiceTest, ABlockIdAnsweredAsANumberOutsideTheIntegersIsNoId)
{
    struct Case {
        const char *answer;
        const char *serverId; // "": the block keeps its local id
    };
    const Case cases[] = {{R"({"block_id":1e300})", ""},
                          {R"({"block_id":-1e300})", ""},
                          {R"({"block_id":9.3e18})", ""},
                          {R"({"block_id":77.0})", "77"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const QString localId = uuid();
        insertBlock(localId);
        enqueue("block_start", {{"_local_id", localId.toStdString()}, {"step", "step1"}});
        primary.script("POST", QStringLiteral("/api/block/start"), {200, {}, c.answer}, 1);

        run();

        EXPECT_TRUE(queue().empty()); // delivered either way
        const QString expected = *c.serverId ? QString::fromLatin1(c.serverId) : localId;
        const auto blocks =
            sql(QStringLiteral("SELECT local_id, server_id FROM local_blocks WHERE local_id = ?"), {expected});
        ASSERT_EQ(blocks.size(), 1u);
        if (*c.serverId)
            EXPECT_EQ(blocks[0]["server_id"], c.serverId);
        else
            EXPECT_TRUE(blocks[0]["server_id"].is_null());
        sql(QStringLiteral("DELETE FROM local_blocks"));
    }
}

TEST_F(SyncServiceTest, RejectedOperationsAreQuarantinedWithTheDependantsOfARejectedBlockStart)
{
    const QString localId = uuid();
    insertBlock(localId);
    const qint64 start = enqueue("block_start", {{"_local_id", localId.toStdString()}, {"step", "step1"}}); // 422
    const qint64 a1 = enqueue("block_answer", answerOp(localId, 1));
    const qint64 a2 = enqueue("block_answer", answerOp(localId, 2));
    const qint64 bad = enqueue("highlight_add", {{"question_id", "not a number"}, {"step", "step1"}}); // 422
    primary.script("POST", QStringLiteral("/api/note"), {400, {}, R"({"error":"bad_request"})"}, 1);
    const qint64 note = enqueue("note_save", {{"question_id", 5}, {"step", "step1"}, {"note", "x"}});
    enqueue("fav_toggle", {{"question_id", 6}, {"step", "step1"}, {"favorited", true}});

    run();

    std::map<qint64, DbRow> rows;
    for (const DbRow &r : queue())
        rows[r["id"].get<qint64>()] = r;
    ASSERT_EQ(rows.size(), 5u); // the favourite was delivered
    for (qint64 id : {start, a1, a2, bad, note})
        EXPECT_EQ(rows[id]["attempt_count"], OfflineDb::kQuarantined) << id;
    for (qint64 id : {a1, a2})
        EXPECT_TRUE(QString::fromStdString(rows[id]["last_error"].get<std::string>()).startsWith(u"blocked: "));
    EXPECT_FALSE(QString::fromStdString(rows[start]["last_error"].get<std::string>()).startsWith(u"blocked: "));
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/answer")).size(), 0);
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/fav/toggle")).size(), 1);
    EXPECT_EQ(sync->state()->pendingCount(), 0);
    EXPECT_TRUE(pauses.isEmpty());

    // Quarantined rows are never sent again.
    const int before = requestsTo(QStringLiteral("/api/"), true);
    run();
    EXPECT_EQ(requestsTo(QStringLiteral("/api/"), true), before);
}

TEST_F(SyncServiceTest, OtherFailuresAreCountedAndRetriedWithGrowingPauses)
{
    struct Case {
        const char *name;
        ScriptedAnswer answer;
        QList<std::chrono::milliseconds> pauses;
    };
    // A 401 has ended the session: the run stops at once, without the pause.
    const Case cases[] = {{"401", {401, {}, R"({"error":"unauthenticated"})"}, {}},
                          {"404", {404, {}, R"({"error":"not_found"})"}, {2s}},
                          {"409", {409, {}, R"({"error":"conflict"})"}, {2s}},
                          {"503", {503, {}, R"({"error":"down"})"}, {2s}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        primary.script("POST", QStringLiteral("/api/note"), c.answer, 1);
        fallback.script("POST", QStringLiteral("/api/note"), c.answer, 1);
        const qint64 id = enqueue("note_save", {{"question_id", 5}, {"step", "step1"}, {"note", "x"}});
        pauses.clear();
        run();
        const auto rows = queue();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["attempt_count"], 1);
        EXPECT_FALSE(rows[0]["last_error"].is_null());
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(sync->state()->status(), SyncStatus::pending);
        run(); // answered now
        EXPECT_TRUE(queue().empty());
        (void)id;
    }

    // The pause grows with the stored count and stops after the fourth failure; waiting states count too.
    const QString localId = uuid();
    insertBlock(localId); // no server id: its answers wait
    const qint64 waiting = enqueue("block_answer", answerOp(localId, 9));
    for (qint64 stored : {0, 1, 2, 3, 4, 7}) {
        sql(QStringLiteral("UPDATE sync_queue SET attempt_count = ? WHERE id = ?"), {stored, waiting});
        pauses.clear();
        run();
        const QList<std::chrono::milliseconds> expected =
            stored < 4 ? QList<std::chrono::milliseconds>{std::chrono::milliseconds((stored + 1) * 2000)}
                       : QList<std::chrono::milliseconds>{};
        EXPECT_EQ(pauses, expected) << stored;
        const auto row = queue().at(0);
        EXPECT_EQ(row["attempt_count"], stored + 1);
        EXPECT_EQ(row["last_error"], "block not yet synced");
    }
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/answer")).size(), 0);
}

TEST_F(SyncServiceTest, AnAnswerAppliedByTheServiceWhoseReplyIsLostIsSentAgainWithTheSameUuid)
{
    routes.addBlock(QStringLiteral("700"));
    insertResponse(QStringLiteral("700"), 42);
    enqueue("block_answer", {{"_local_block_id", "700"},
                             {"question_id", 42},
                             {"selected_answer", "A"},
                             {"is_correct", true},
                             {"step", "step1"}});
    const QString opUuid = QString::fromStdString(payloadOf(queue().at(0))["_op_uuid"].get<std::string>());
    routes.dropAnswersAfterApplying(QStringLiteral("/api/block/answer"), 1);

    for (int i = 0; i < 3 && !queue().empty(); ++i)
        run();

    EXPECT_TRUE(queue().empty());
    // Applied once; every request carried the operation's own uuid.
    const auto applied = routes.appliedTo(QStringLiteral("/api/block/answer"));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0].body["op_uuid"], opUuid.toStdString());
    int sent = 0;
    for (const StudyServer *server : {&primary, &fallback})
        for (const ReceivedRequest &r : server->received())
            if (r.path == u"/api/block/answer") {
                ++sent;
                EXPECT_EQ(Json::parse(r.body.toStdString())["op_uuid"], opUuid.toStdString());
            }
    EXPECT_GE(sent, 2);
    EXPECT_EQ(routes.duplicates(), sent - 1);
    const auto responses = sql(QStringLiteral("SELECT block_local_id, question_id, sync_status FROM local_responses"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0]["sync_status"], "synced");
}

TEST_F(SyncServiceTest, AnAnswerAppliedByTheServiceThatClosesBeforeAnsweringIsSentAgainByTheNextRun)
{
    routes.addBlock(QStringLiteral("710"));
    insertResponse(QStringLiteral("710"), 43);
    enqueue("block_answer", {{"_local_block_id", "710"},
                             {"question_id", 43},
                             {"selected_answer", "B"},
                             {"is_correct", true},
                             {"step", "step1"}});
    const QString opUuid = QString::fromStdString(payloadOf(queue().at(0))["_op_uuid"].get<std::string>());
    routes.dropAnswersAfterApplying(QStringLiteral("/api/block/answer"), 1, SyncRoutes::AnswerLoss::BeforeAnyByte);
    const auto sentBodies = [this] {
        std::vector<Json> bodies;
        for (const StudyServer *server : {&primary, &fallback})
            for (const ReceivedRequest &r : server->received())
                if (r.path == u"/api/block/answer")
                    bodies.push_back(Json::parse(r.body.toStdString()));
        return bodies;
    };

    // The service applied the answer and closed without a byte of its reply: the client does not send the POST
    // again by itself, so the operation stays queued, counted as a failure.
    run();
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/answer")).size(), 1);
    EXPECT_EQ(sentBodies().size(), 1u);
    auto rows = queue();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["attempt_count"], 1);
    EXPECT_FALSE(rows[0]["last_error"].is_null());
    EXPECT_EQ(payloadOf(rows[0])["_op_uuid"], opUuid.toStdString());
    EXPECT_EQ(pauses, (QList<std::chrono::milliseconds>{2s}));
    EXPECT_EQ(sql(QStringLiteral("SELECT sync_status FROM local_responses")).at(0)["sync_status"], "pending");

    // The next run sends it again with the same uuid; the service knows it and applies nothing twice.
    run();
    EXPECT_TRUE(queue().empty());
    const auto applied = routes.appliedTo(QStringLiteral("/api/block/answer"));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0].body["op_uuid"], opUuid.toStdString());
    const auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 2u);
    for (const Json &body : bodies)
        EXPECT_EQ(body, applied[0].body);
    EXPECT_EQ(routes.duplicates(), 1);
    const auto responses = sql(QStringLiteral("SELECT block_local_id, question_id, selected_answer, sync_status "
                                              "FROM local_responses"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0]["block_local_id"], "710");
    EXPECT_EQ(responses[0]["question_id"], 43);
    EXPECT_EQ(responses[0]["selected_answer"], "B");
    EXPECT_EQ(responses[0]["sync_status"], "synced");
}

TEST_F(SyncServiceTest, OnlyTheSignedInUsersOperationsAreReplayed)
{
    enqueue("fav_toggle", {{"question_id", 1}, {"step", "step1"}}, QStringLiteral("  Demo@Torvane.APP "));
    const qint64 other = enqueue("fav_toggle", {{"question_id", 2}, {"step", "step1"}}, QStringLiteral("x@y.org"));
    // Queued while nobody was signed in: an empty owner is nobody's, so it is not replayed for whoever signs in.
    const qint64 nobody = enqueue("fav_toggle", {{"question_id", 3}, {"step", "step1"}}, QString());
    // Rows without an owner, or with a null one, are replayed for the signed-in user.
    for (const char *payload :
         {R"({"question_id":4,"step":"step1"})", R"({"question_id":5,"step":"step1","_owner":null})"})
        sql(QStringLiteral("INSERT INTO sync_queue (op_type, payload, created_at, attempt_count) VALUES "
                           "('fav_toggle', ?, '2026-12-21T10:00:00.000', 0)"),
            {QString::fromLatin1(payload)});

    signedInEmail.reset();
    run();
    EXPECT_EQ(requestsTo(QStringLiteral("/api/fav/toggle")), 0);
    EXPECT_EQ(queue().size(), 5u);
    EXPECT_EQ(sync->state()->status(), SyncStatus::pending);

    signedInEmail = demoEmail;
    run();
    QList<int> sent;
    for (const auto &a : routes.appliedTo(QStringLiteral("/api/fav/toggle")))
        sent.append(a.body["question_id"].get<int>());
    EXPECT_EQ(sent, (QList<int>{1, 4, 5}));
    const auto left = queue();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]["id"], other);
    EXPECT_EQ(left[1]["id"], nobody);
    EXPECT_EQ(payloadOf(left[1])["_owner"], "");
    for (const DbRow &row : left) {
        EXPECT_EQ(row["attempt_count"], 0);
        EXPECT_TRUE(row["last_error"].is_null());
    }
}

TEST_F(SyncServiceTest, OperationsThatWaitForAnotherOrSendNothing)
{
    // A highlight without a server id waits for its add; one without a row is deleted by the id given.
    sql(QStringLiteral("INSERT INTO local_highlights (local_id, server_id, step_key, question_id, zone, selected_text, "
                       "created_at) VALUES ('h-local', NULL, 'step1', 1, 'q', 'text', '2026-12-21T10:00:00.000')"));
    const qint64 waitingHighlight = enqueue("highlight_delete", {{"highlight_id", "h-local"}});
    enqueue("highlight_delete", {{"highlight_id", "77"}});
    enqueue("highlight_delete", {{"highlight_id", ""}});
    // A saved item without a server id waits; a missing one is done.
    sql(QStringLiteral("INSERT INTO local_saved_media (local_id, server_id, step_key, question_id, filename, "
                       "media_type, created_at, updated_at, deleted, sync_status) VALUES ('s-local', NULL, 'step1', "
                       "1, 'a.png', 'image', 'x', 'x', 1, 'deleted_pending')"));
    const qint64 waitingMedia = enqueue("saved_media_delete", {{"_local_id", "s-local"}});
    enqueue("saved_media_delete", {{"_local_id", "gone"}});
    // An answer whose block has no row and no pending start already names the server's block.
    routes.addBlock(QStringLiteral("900"));
    enqueue("block_answer", answerOp(QStringLiteral("900"), 3));
    const qint64 noBlock = enqueue("block_complete", {{"correct_count", 1}});

    run();

    EXPECT_EQ(requestsTo(QStringLiteral("/api/highlight/77")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/highlight/"), true), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/saved-media/"), true), 0);
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/answer")).at(0).body["block_id"], "900");
    std::map<qint64, QString> errors;
    for (const DbRow &r : queue())
        errors[r["id"].get<qint64>()] = QString::fromStdString(r["last_error"].get<std::string>());
    EXPECT_EQ(errors, (std::map<qint64, QString>{{waitingHighlight, QStringLiteral("highlight not yet synced")},
                                                 {waitingMedia, QStringLiteral("saved_media not yet synced")},
                                                 {noBlock, QStringLiteral("missing block id")}}));
}

TEST_F(SyncServiceTest, ATriggerDuringARunIsDroppedAndOneRunDeliversMoreThanOneFetch)
{
    for (int i = 0; i < 150; ++i)
        enqueue("fav_toggle", {{"question_id", i}, {"step", "step1"}, {"favorited", true}});
    auto first = sync->processNow();
    EXPECT_TRUE(sync->isBusy());
    EXPECT_TRUE(waitUntil([this] { return sync->state()->status() == SyncStatus::syncing; }));
    EXPECT_EQ(sync->state()->pendingCount(), 150);
    auto second = ::waitFor(sync->processNow());
    ASSERT_TRUE(second && second->ok());
    EXPECT_TRUE(sync->isBusy()); // the second call returned at once
    ASSERT_TRUE(::waitFor(std::move(first), 60s));
    QList<int> order;
    for (const auto &a : routes.appliedTo(QStringLiteral("/api/fav/toggle")))
        order.append(a.body["question_id"].get<int>());
    ASSERT_EQ(order.size(), 150);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(sync->state()->status(), SyncStatus::allSynced);
}

TEST_F(SyncServiceTest, ConnectivityComingBackStartsARun)
{
    enqueue("fav_toggle", {{"question_id", 1}, {"step", "step1"}});
    connectivityBackend.setTypes({ConnectionType::None});
    ASSERT_TRUE(waitUntil([this] { return !connectivity.isOnline(); }));
    sync->startListening(); // offline: the drain does nothing
    EXPECT_FALSE(sync->isBusy());
    connectivityBackend.setTypes({ConnectionType::Wifi});
    EXPECT_TRUE(waitUntil([this] { return !sync->isBusy() && queue().empty(); }, 20s));
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/fav/toggle")).size(), 1);
}

TEST_F(SyncServiceTest, AnEmptyQueuePublishesAllSyncedWithTheTimeOfTheRun)
{
    EXPECT_FALSE(sync->state()->lastSyncedAt().isValid());
    const QDateTime before = QDateTime::currentDateTime();
    run();
    EXPECT_EQ(sync->state()->status(), SyncStatus::allSynced);
    EXPECT_EQ(sync->state()->pendingCount(), 0);
    EXPECT_GE(sync->state()->lastSyncedAt(), before);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/"), true), 0);

    // refreshState counts again and keeps the time of the last complete run.
    enqueue("fav_toggle", {{"question_id", 1}, {"step", "step1"}});
    const QDateTime synced = sync->state()->lastSyncedAt();
    ASSERT_TRUE(::waitFor(sync->refreshState()).value().ok());
    EXPECT_EQ(sync->state()->status(), SyncStatus::pending);
    EXPECT_EQ(sync->state()->pendingCount(), 1);
    EXPECT_EQ(sync->state()->lastSyncedAt(), synced);
}

TEST_F(SyncServiceTest, AnotherUsersOperationsAtTheHeadOfTheQueueDoNotHideThisUsers)
{
    for (int i = 0; i < 120; ++i)
        enqueue("fav_toggle", {{"question_id", i}, {"step", "step1"}}, QStringLiteral("earlier@user.org"));
    enqueue("note_save", {{"question_id", 1}, {"step", "step1"}, {"note", "mine"}});
    run();
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/note")).size(), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/fav/toggle")), 0);
    EXPECT_EQ(queue().size(), 120u);
}

TEST_F(SyncServiceTest, WorkQueuedBeforeASignInIsReplayedWhenTheSessionBecomesSignedIn)
{
    // The session's own stack over the same client, and the application root that wires the sync service to it.
    SessionStack stack(*api);
    SecureStore &authStore = stack.store;
    SessionManager &session = stack.session;
    sync->setSignedInEmail([&session] { return SyncService::signedInEmailOf(session); });
    ThemeProvider theme{authStore};
    QuizPrefs quizPrefs{authStore};
    UserPrefs userPrefs{authStore};
    MyApp::Deps deps;
    deps.session = &session;
    deps.themeProvider = &theme;
    deps.quizPrefs = &quizPrefs;
    deps.userPrefs = &userPrefs;
    deps.syncService = sync.get();
    deps.store = &authStore;
    MyApp app(std::move(deps));

    // Work of an earlier session waits in the queue; at start-up the session is not known yet, so the drain that
    // startListening() runs replays nothing.
    enqueue("note_save", {{"question_id", 1}, {"step", "step1"}, {"note", "from the last run"}});
    sync->startListening();
    app.start();
    ASSERT_EQ(session.status(), AuthStatus::unknown);
    ASSERT_TRUE(waitUntil([this] { return !sync->isBusy(); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/note")), 0);
    EXPECT_EQ(queue().size(), 1u);

    const auto signedIn = ::waitFor(session.login(demoEmail, demoPassword));
    ASSERT_TRUE(signedIn && signedIn->ok());
    ASSERT_TRUE(waitUntil([this] { return !sync->isBusy() && queue().empty(); }, 30s));
    ASSERT_EQ(routes.appliedTo(QStringLiteral("/api/note")).size(), 1);
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/note"))[0].body["note"], "from the last run");

    // Signed out, more work is queued (for this user, by an earlier run); the next sign-in replays it too.
    ASSERT_TRUE(::waitFor(session.logout()));
    ASSERT_EQ(session.status(), AuthStatus::signedOut);
    enqueue("fav_toggle", {{"question_id", 2}, {"step", "step1"}, {"favorited", true}});
    ASSERT_TRUE(waitUntil([this] { return !sync->isBusy(); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/fav/toggle")), 0);
    const auto again = ::waitFor(session.login(demoEmail, demoPassword));
    ASSERT_TRUE(again && again->ok());
    ASSERT_TRUE(waitUntil([this] { return !sync->isBusy() && queue().empty(); }, 30s));
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/fav/toggle")).size(), 1);
    EXPECT_TRUE(pauses.isEmpty());
}

TEST_F(SyncServiceTest, ARunStopsAtTheAnswerThatEndsTheSessionAndTheNextSignInReplaysTheRest)
{
    // The session's own stack over the same client, with its handler of 401 answers installed.
    SessionStack stack(*api);
    SessionManager &session = stack.session;
    session.installUnauthorizedHandler();
    sync->setSignedInEmail([&session] { return SyncService::signedInEmailOf(session); });
    sync->followSession(session);
    const auto signedIn = ::waitFor(session.login(demoEmail, demoPassword));
    ASSERT_TRUE(signedIn && signedIn->ok());
    ASSERT_TRUE(waitUntil([this] { return !sync->isBusy(); }));

    // Five notes written offline; meanwhile the account signed in elsewhere, which ended this session.
    connectivityBackend.setTypes({ConnectionType::None});
    ASSERT_TRUE(waitUntil([this] { return !connectivity.isOnline(); }));
    sync->startListening();
    QList<qint64> ids;
    for (int q = 1; q <= 5; ++q)
        ids.append(enqueue("note_save", {{"question_id", q}, {"step", "step1"}, {"note", "offline"}}));
    backend.endSessionsOf(demoEmail, "kicked");
    pauses.clear();

    connectivityBackend.setTypes({ConnectionType::Wifi});
    ASSERT_TRUE(waitUntil([&] { return session.status() == AuthStatus::kicked && !sync->isBusy(); }, 30s));

    // One request, answered 401; the run ended there, without a pause, and the other four were never touched.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/note")), 1);
    EXPECT_TRUE(routes.appliedTo(QStringLiteral("/api/note")).isEmpty());
    EXPECT_TRUE(pauses.isEmpty());
    const auto rows = queue();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]["id"], ids[0]);
    EXPECT_EQ(rows[0]["attempt_count"], 1);
    EXPECT_TRUE(QString::fromStdString(rows[0]["last_error"].get<std::string>()).contains(u"401"));
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["id"], ids[qsizetype(i)]);
        EXPECT_EQ(rows[i]["attempt_count"], 0);
        EXPECT_TRUE(rows[i]["last_error"].is_null());
    }
    EXPECT_EQ(sync->state()->status(), SyncStatus::pending);
    EXPECT_EQ(sync->state()->pendingCount(), 5);

    // The next sign-in starts a run, which delivers all five in order.
    const auto again = ::waitFor(session.login(demoEmail, demoPassword));
    ASSERT_TRUE(again && again->ok());
    ASSERT_TRUE(waitUntil([this] { return !sync->isBusy() && queue().empty(); }, 30s));
    QList<int> sent;
    for (const auto &a : routes.appliedTo(QStringLiteral("/api/note")))
        sent.append(a.body["question_id"].get<int>());
    EXPECT_EQ(sent, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(pauses.isEmpty());
}

TEST_F(SyncServiceTest, ARunStopsAsSoonAsItsUserIsNoLongerSignedIn)
{
    struct Case {
        const char *name;
        std::optional<QString> then; // who is signed in once the first failure's pause is over
    };
    const Case cases[] = {{"signed out", std::nullopt}, {"another user", QStringLiteral("other@torvane.app")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sql(QStringLiteral("DELETE FROM sync_queue"));
        primary.clearReceived();
        fallback.clearReceived();
        signedInEmail = demoEmail;
        // The session ends while the run waits after a failure.
        const std::optional<QString> then = c.then;
        SyncService::Sleeper endDuringPause = [this, then](std::chrono::milliseconds) {
            signedInEmail = then;
            return noPause();
        };
        SyncService service([this] { return db.get(); }, *api, connectivity, [this] { return signedInEmail; },
                            endDuringPause);
        const ScriptedAnswer down{503, {}, R"({"error":"down"})"};
        primary.script("POST", QStringLiteral("/api/note"), down, 1);
        fallback.script("POST", QStringLiteral("/api/note"), down, 1);
        for (int q = 1; q <= 3; ++q)
            enqueue("note_save", {{"question_id", q}, {"step", "step1"}, {"note", "x"}});

        const auto result = ::waitFor(service.processNow(), 60s);
        ASSERT_TRUE(result && result->ok());

        EXPECT_EQ(requestsTo(QStringLiteral("/api/note")), 1);
        const auto rows = queue();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0]["attempt_count"], 1);
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]["attempt_count"], 0);
            EXPECT_TRUE(rows[i]["last_error"].is_null());
        }
        primary.clearScripts();
        fallback.clearScripts();
    }
}

TEST_F(SyncServiceTest, ADeliveredNoteFavouriteOrReflectionIsSyncedUnlessChangedDuringTheReplay)
{
    using Write = QCoro::Task<bool> (*)(OfflineDb *, qint64, QString);
    struct Case {
        const char *name;
        const char *path;
        const char *select; // the row's value and status
        Write write;
        const char *first;
        const char *edit;
        const char *stored;       // the value read back after the first write
        const char *storedEdited; // after the edit
    };
    const Case cases[] = {
        {"note, edited", "/api/note", "SELECT note AS value, sync_status FROM local_notes", &saveNoteOffline, "first",
         "second", "first", "second"},
        {"note, saved again unchanged", "/api/note", "SELECT note AS value, sync_status FROM local_notes",
         &saveNoteOffline, "first", "first", "first", "first"},
        {"favourite, toggled back", "/api/fav/toggle",
         "SELECT CAST(is_favorited AS TEXT) AS value, sync_status FROM local_favorites", &toggleFavouriteOffline, "",
         "", "1", "0"},
        {"reflection, another reason", "/api/reflection",
         "SELECT reason_code AS value, sync_status FROM local_reflections", &saveReflectionOffline, "misread",
         "self_doubt", "misread", "self_doubt"},
        {"reflection, the same reason again", "/api/reflection",
         "SELECT reason_code AS value, sync_status FROM local_reflections", &saveReflectionOffline, "misread",
         "misread", "misread", "misread"},
    };
    const auto rowOf = [this](const Case &c) {
        const auto rows = sql(QString::fromLatin1(c.select) + QStringLiteral(" WHERE step_key = 'step1' AND "
                                                                             "question_id = 9"));
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? std::pair<std::string, std::string>()
                            : std::pair{rows[0]["value"].get<std::string>(), rows[0]["sync_status"].get<std::string>()};
    };
    const auto reset = [this] {
        for (const char *table : {"sync_queue", "local_notes", "local_favorites", "local_reflections"})
            sql(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromLatin1(c.path);

        // Written offline, delivered, nothing changed meanwhile: the row is synced.
        reset();
        ASSERT_TRUE(::waitFor(c.write(db.get(), 9, QString::fromLatin1(c.first))).value_or(false));
        EXPECT_EQ(rowOf(c), (std::pair<std::string, std::string>{c.stored, "pending"}));
        run();
        EXPECT_TRUE(queue().empty());
        EXPECT_EQ(rowOf(c), (std::pair<std::string, std::string>{c.stored, "synced"}));

        // Written again, and changed while its request is with the service: the change stays pending. Its own
        // operation meets a failing service this run, so the row is seen between the two deliveries.
        reset();
        ASSERT_TRUE(::waitFor(c.write(db.get(), 9, QString::fromLatin1(c.first))).value_or(false));
        std::optional<QCoro::Task<bool>> edit;
        int seen = 0;
        QObject context;
        for (StudyServer *server : {&primary, &fallback})
            QObject::connect(server, &StudyServer::requestReceived, &context,
                             [&, server](const ReceivedRequest &request) {
                                 if (request.path != path)
                                     return;
                                 if (++seen == 1)
                                     edit.emplace(c.write(db.get(), 9, QString::fromLatin1(c.edit)));
                                 else if (seen == 2)
                                     server->script("POST", path, {503, {}, R"({"error":"down"})"}, 1);
                             });
        run();
        ASSERT_TRUE(edit.has_value());
        ASSERT_TRUE(::waitFor(std::move(*edit)).value_or(false));
        EXPECT_EQ(seen, 2);
        EXPECT_EQ(rowOf(c), (std::pair<std::string, std::string>{c.storedEdited, "pending"}));
        auto rows = queue();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["attempt_count"], 1);

        // Its own delivery settles it.
        QObject::disconnect(&primary, nullptr, &context, nullptr);
        QObject::disconnect(&fallback, nullptr, &context, nullptr);
        run();
        EXPECT_TRUE(queue().empty());
        EXPECT_EQ(rowOf(c), (std::pair<std::string, std::string>{c.storedEdited, "synced"}));
    }
    // Every delivery reached the service, in order.
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/note")).size(), 6);
}

TEST_F(SyncServiceTest, ATimerReplacedDuringAReplayIsSentWithItsLatestValues)
{
    // The block's timer checkpoint is replaced twice while the run is under way: before its turn comes (while the
    // answer ahead of it is with the service), and while its own request is with the service. Each request carries
    // the values the row held when it was read, and the run ends only once the latest values were delivered.
    routes.addBlock(QStringLiteral("800"));
    const auto timer = [](qint64 seconds) { return Json{{"_local_block_id", "800"}, {"elapsed_seconds", seconds}}; };
    enqueue("block_answer", {{"_local_block_id", "800"},
                             {"question_id", 1},
                             {"selected_answer", "A"},
                             {"is_correct", true},
                             {"step", "step1"}});
    ASSERT_TRUE(::waitFor(db->replaceSyncOp(QStringLiteral("800"), timer(10), demoEmail)).value_or(DbError{}).ok());
    enqueue("block_answer", {{"_local_block_id", "800"},
                             {"question_id", 2},
                             {"selected_answer", "B"},
                             {"is_correct", false},
                             {"step", "step1"}});
    const qint64 timerId = queue().at(1)["id"].get<qint64>();

    std::vector<QCoro::Task<DbResult<void>>> edits;
    int answers = 0;
    int timers = 0;
    QObject context;
    for (StudyServer *server : {&primary, &fallback})
        QObject::connect(server, &StudyServer::requestReceived, &context, [&](const ReceivedRequest &request) {
            if (request.path == u"/api/block/answer" && ++answers == 1)
                edits.push_back(db->replaceSyncOp(QStringLiteral("800"), timer(20), demoEmail));
            else if (request.path == u"/api/block/timer" && ++timers == 1)
                edits.push_back(db->replaceSyncOp(QStringLiteral("800"), timer(30), demoEmail));
        });
    run();
    for (auto &edit : edits)
        EXPECT_TRUE(::waitFor(std::move(edit)).value_or(DbError{}).ok());

    std::vector<qint64> sent;
    for (const Json &body : bodiesTo(QStringLiteral("/api/block/timer")))
        sent.push_back(body["elapsed_seconds"].get<qint64>());
    EXPECT_EQ(sent, (std::vector<qint64>{20, 30}));
    EXPECT_EQ(bodiesTo(QStringLiteral("/api/block/answer")).size(), 2u);
    EXPECT_TRUE(queue().empty());

    // Replaced after its last delivery, it is queued anew and the next run sends it.
    ASSERT_TRUE(::waitFor(db->replaceSyncOp(QStringLiteral("800"), timer(40), demoEmail)).value_or(DbError{}).ok());
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_NE(queue().at(0)["id"].get<qint64>(), timerId);
    QObject::disconnect(&primary, nullptr, &context, nullptr);
    QObject::disconnect(&fallback, nullptr, &context, nullptr);
    run();
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(bodiesTo(QStringLiteral("/api/block/timer")).back()["elapsed_seconds"], 40);
}

TEST_F(SyncServiceTest, ADeliveryIsSettledSoonAfterItsAnswerWhileTheNextRequestIsStillOut)
{
    // Deliveries go to the database in groups; one held while the next request waits on a slow answer is still
    // removed within moments, not when the run ends.
    const qint64 favorite = enqueue("fav_toggle", {{"question_id", 11}, {"step", "step1"}, {"favorited", true}});
    const qint64 note = enqueue("note_save", {{"question_id", 12}, {"step", "step1"}, {"note", "slow"}});
    ScriptedAnswer slow;
    slow.body = "{}";
    slow.delay = 2s;
    for (StudyServer *server : {&primary, &fallback})
        server->script("POST", QStringLiteral("/api/note"), slow, 1);
    bool noteOut = false;
    QObject context;
    for (StudyServer *server : {&primary, &fallback})
        QObject::connect(server, &StudyServer::requestReceived, &context,
                         [&](const ReceivedRequest &request) { noteOut = noteOut || request.path == u"/api/note"; });
    QCoro::Task<DbResult<void>> running = sync->processNow();

    ASSERT_TRUE(waitUntil([&] { return noteOut; }, 10s));
    const auto ids = [this] {
        std::vector<qint64> out;
        for (const DbRow &row : queue())
            out.push_back(row["id"].get<qint64>());
        return out;
    };
    EXPECT_TRUE(waitUntil([&] { return ids() == std::vector<qint64>{note}; }, 10s))
        << "favourite " << favorite << " was not settled before the slow answer";
    EXPECT_TRUE(sync->isBusy());

    const auto result = ::waitFor(std::move(running), 30s);
    ASSERT_TRUE(result && result->ok());
    EXPECT_TRUE(queue().empty());
}

TEST_F(SyncServiceTest, DeliveriesThatCannotBeRemovedAreNotSentAgainByTheSameRun)
{
    // The file refuses every removal from the queue (as a full disk would): the run sends each operation once and
    // stops, instead of sending the same operations pass after pass.
    for (qint64 q = 1; q <= 3; ++q)
        enqueue("note_save", {{"question_id", q}, {"step", "step1"}, {"note", "kept"}});
    sql(QStringLiteral("CREATE TEMP TRIGGER refuse_removal BEFORE DELETE ON main.sync_queue BEGIN SELECT "
                       "RAISE(ABORT, 'disk full'); END"));
    run();
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/note")).size(), 3);
    EXPECT_EQ(queue().size(), 3u);

    // Once the file takes writes again, the next run delivers and removes them.
    sql(QStringLiteral("DROP TRIGGER temp.refuse_removal"));
    run();
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/note")).size(), 6);
}

TEST_F(SyncServiceTest, ABlockStartWhoseLocalRecordsCannotBeMovedStaysQueuedAndIsSentAgain)
{
    const QString localId = uuid();
    insertBlock(localId);
    ASSERT_TRUE(::waitFor(BlockFilterStore::save(localId, QStringLiteral("3"), QStringLiteral("4"))).value_or(false));
    enqueue("block_start", {{"_local_id", localId.toStdString()}, {"step", "step1"}, {"question_ids", {1, 2, 3}}});

    // The hook is handed the block's two ids; when it fails, the start stays queued as a failure.
    QStringList calls;
    sync->setBlockRekeyHook([&calls](QString oldId, QString newId) {
        calls.append(oldId + u'>' + newId);
        return refuseToMove(oldId, newId);
    });
    run();
    const QString serverId = QStringLiteral("1234567");
    EXPECT_EQ(calls, QStringList{localId + u'>' + serverId});
    auto rows = queue();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["op_type"], "block_start");
    EXPECT_EQ(rows[0]["attempt_count"], 1);
    EXPECT_FALSE(rows[0]["last_error"].is_null());
    EXPECT_EQ(pauses, (QList<std::chrono::milliseconds>{2s}));
    auto filters = ::waitFor(BlockFilterStore::loadAllRaw()).value();
    EXPECT_TRUE(filters.contains(localId));

    // Sent again with the same uuid, the service answers the same block; now the filters move with it.
    sync->setBlockRekeyHook(&BlockFilterStore::migrateBlockId);
    run();
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/start")).size(), 1);
    EXPECT_EQ(routes.duplicates(), 1);
    filters = ::waitFor(BlockFilterStore::loadAllRaw()).value();
    EXPECT_FALSE(filters.contains(localId));
    EXPECT_EQ(filters.value(serverId).subjects, QStringLiteral("3"));
    EXPECT_EQ(sql(QStringLiteral("SELECT local_id FROM local_blocks")).at(0)["local_id"], serverId.toStdString());

    // Without a hook, a delivered start re-keys the database only.
    const QString other = uuid();
    insertBlock(other);
    ASSERT_TRUE(::waitFor(BlockFilterStore::save(other, QStringLiteral("5"), QString())).value_or(false));
    enqueue("block_start", {{"_local_id", other.toStdString()}, {"step", "step1"}, {"question_ids", {1}}});
    sync->setBlockRekeyHook({});
    run();
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(::waitFor(BlockFilterStore::loadAllRaw()).value().contains(other));
}
