// What reaches the study service for each queued operation: the body of the direct call a writer makes online and
// the body of the replay of the operation it queues offline, byte for byte.
#include "core/saved_media/saved_media_key_manager.h"
#include "core/saved_media/saved_media_service.h"
#include "core/saved_media/saved_media_vault.h"

#include "support/quiz_service_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {
class SyncBodiesTest;

struct BodiesCase {
    const char *name;
    // The direct call while online; none for an operation that is only ever queued.
    std::function<void(SyncBodiesTest &)> online;
    QStringList onlineSent;
    // The writes while offline; the test then goes online and replays the queue.
    std::function<void(SyncBodiesTest &)> offline;
    QStringList replaySent;
};

class SyncBodiesTest : public QuizServiceFixture, public ::testing::WithParamInterface<BodiesCase> {
public:
    // What the cases' writers reach.
    using QuizServiceFixture::call;
    using QuizServiceFixture::db;
    using QuizServiceFixture::done;
    using QuizServiceFixture::goOffline;
    using QuizServiceFixture::goOnline;
    using QuizServiceFixture::queue;
    using QuizServiceFixture::routes;
    using QuizServiceFixture::service;
    using QuizServiceFixture::sync;
    using QuizServiceFixture::value;

    void SetUp() override
    {
        QuizServiceFixture::SetUp();
        if (HasFatalFailure())
            return;
        media =
            std::make_unique<SavedMediaService>([this] { return db.get(); }, vault, connectivity,
                                                [this] { sync->startProcessing(); }, [this] { return signedInEmail; });
    }
    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([this] { return !sync->isBusy(); }, 30s));
        media.reset();
        QuizServiceFixture::TearDown();
    }

    // The requests that changed something on the service, in order: "<method> <path> <body>", an operation id as
    // <uuid>.
    QStringList sent() const
    {
        static const QRegularExpression uuid(
            QStringLiteral("\"op_uuid\":\"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\""));
        QStringList out;
        for (const StudyServer *server : {&primary, &fallback}) {
            for (const ReceivedRequest &r : server->received()) {
                if (r.method == "GET" || !r.path.startsWith(u"/api/"))
                    continue;
                QString body = QString::fromUtf8(r.body);
                body.replace(uuid, QStringLiteral("\"op_uuid\":<uuid>"));
                out.append(QString::fromLatin1(r.method) + u' ' + r.path + u' ' + body);
            }
        }
        return out;
    }

    QString saveMedia(std::optional<QString> note)
    {
        SavedMediaService::SaveRequest request;
        request.bankName = QStringLiteral("Step 1");
        request.bytes = QByteArray(64, 'a');
        request.filename = QStringLiteral("Images/a b.mp3");
        request.mediaType = QStringLiteral("audio");
        request.note = std::move(note);
        request.questionId = 77;
        request.stepInt = 1;
        request.stepKey = kStep1;
        return ::waitFor(media->save(std::move(request))).value_or(std::nullopt).value_or(QString());
    }

    QString startOffline(bool exam)
    {
        const auto started = call(service->startBlock(QStringLiteral("L"), {11, 12}, kStep1, 5, exam,
                                                      exam ? std::optional<double>(90.0) : std::nullopt));
        EXPECT_TRUE(started.ok());
        return started.data.value_or(QString());
    }

    FakeSecureStore vaultKeys;
    SecureStore vaultStore{vaultKeys};
    SavedMediaKeyManager keyManager{vaultStore};
    SavedMediaVault vault{keyManager};
    std::unique_ptr<SavedMediaService> media;
};

TEST_P(SyncBodiesTest, OnlineAndReplayBodies)
{
    const BodiesCase &c = GetParam();
    if (c.online) {
        clearLogs();
        c.online(*this);
        ASSERT_TRUE(waitUntil([this] { return !sync->isBusy(); }, 30s));
        EXPECT_EQ(sent(), c.onlineSent);
    }

    goOffline();
    c.offline(*this);
    goOnline();
    clearLogs();
    run();
    EXPECT_EQ(sent(), c.replaySent);
    EXPECT_TRUE(queue().empty());
}

void ok(const ApiResult<bool> &result)
{
    EXPECT_TRUE(result.ok()) << (result.error ? result.error->toString().toStdString() : std::string());
}

const BodiesCase kCases[] = {
    {"block_start_exam",
     [](SyncBodiesTest &t) {
         EXPECT_FALSE(t.call(t.service->startBlock(QStringLiteral("L"), {11, 12}, kStep1, 77, true, 90.0))
                          .data.value_or(QString())
                          .isEmpty());
     },
     {uR"(POST /api/block/start {"step":"step1","total_questions":2,"question_ids":[11,12],"label":"L","is_exam_mode":true,"sec_per_question":90.0,"cd_item_id":77})"_qs},
     [](SyncBodiesTest &t) {
         const QString id = t.startOffline(true);
         t.done(t.service->saveTimerCheckpoint(id, 42));
     },
     {uR"(POST /api/block/start {"step":"step1","total_questions":2,"question_ids":[11,12],"label":"L","is_exam_mode":true,"sec_per_question":90.0,"elapsed_seconds":42,"op_uuid":<uuid>})"_qs,
      uR"(POST /api/block/timer {"block_id":"1234568","elapsed_seconds":42})"_qs}},
    {"block_start_tutor",
     [](SyncBodiesTest &t) {
         EXPECT_TRUE(t.call(t.service->startBlock(QStringLiteral("L"), {11, 12}, kStep1)).ok());
     },
     {uR"(POST /api/block/start {"step":"step1","total_questions":2,"question_ids":[11,12],"label":"L"})"_qs},
     [](SyncBodiesTest &t) { t.startOffline(false); },
     {uR"(POST /api/block/start {"step":"step1","total_questions":2,"question_ids":[11,12],"label":"L","is_exam_mode":false,"elapsed_seconds":0,"op_uuid":<uuid>})"_qs}},
    {"block_answer",
     [](SyncBodiesTest &t) {
         t.routes.addBlock(QStringLiteral("555"));
         ok(t.call(t.service->submitAnswer(QStringLiteral("555"), true, 11, QStringLiteral("3"), kStep1, 3)));
         ok(t.call(t.service->submitAnswer(QStringLiteral("555"), false, 12, QStringLiteral("1,2"), kStep1)));
     },
     {uR"(POST /api/block/answer {"block_id":"555","question_id":11,"selected_answer":"3","is_correct":true,"step":"step1","selected_answer_id":3})"_qs,
      uR"(POST /api/block/answer {"block_id":"555","question_id":12,"selected_answer":"1,2","is_correct":false,"step":"step1"})"_qs},
     [](SyncBodiesTest &t) {
         const QString id = t.startOffline(false);
         ok(t.call(t.service->submitAnswer(id, true, 11, QStringLiteral("3"), kStep1, 3)));
         ok(t.call(t.service->submitAnswer(id, false, 12, QStringLiteral("1,2"), kStep1)));
     },
     {uR"(POST /api/block/start {"step":"step1","total_questions":2,"question_ids":[11,12],"label":"L","is_exam_mode":false,"elapsed_seconds":0,"op_uuid":<uuid>})"_qs,
      uR"(POST /api/block/answer {"block_id":"1234567","question_id":11,"selected_answer":"3","is_correct":true,"step":"step1","selected_answer_id":3,"op_uuid":<uuid>})"_qs,
      uR"(POST /api/block/answer {"block_id":"1234567","question_id":12,"selected_answer":"1,2","is_correct":false,"step":"step1","op_uuid":<uuid>})"_qs}},
    {"block_timer",
     [](SyncBodiesTest &t) {
         t.routes.addBlock(QStringLiteral("555"));
         t.done(t.service->saveTimerCheckpoint(QStringLiteral("555"), 30));
     },
     {uR"(POST /api/block/timer {"block_id":"555","elapsed_seconds":30})"_qs},
     [](SyncBodiesTest &t) {
         t.routes.addBlock(QStringLiteral("556"));
         t.done(t.service->saveTimerCheckpoint(QStringLiteral("556"), 31));
         t.done(t.service->saveTimerCheckpoint(QStringLiteral("556"), 32));
     },
     {uR"(POST /api/block/timer {"block_id":"556","elapsed_seconds":32})"_qs}},
    {"block_complete",
     [](SyncBodiesTest &t) {
         t.routes.addBlock(QStringLiteral("555"));
         ok(t.call(t.service->completeBlock(QStringLiteral("555"), 1, 2)));
     },
     {uR"(POST /api/block/complete {"block_id":"555","correct_count":1,"total_questions":2})"_qs},
     [](SyncBodiesTest &t) {
         const QString id = t.startOffline(false);
         ok(t.call(t.service->completeBlock(id, 1, 2)));
     },
     {uR"(POST /api/block/start {"step":"step1","total_questions":2,"question_ids":[11,12],"label":"L","is_exam_mode":false,"elapsed_seconds":0,"op_uuid":<uuid>})"_qs,
      uR"(POST /api/block/complete {"block_id":"1234567","correct_count":1,"total_questions":2})"_qs}},
    {"block_delete",
     [](SyncBodiesTest &t) {
         t.routes.addBlock(QStringLiteral("555"));
         ok(t.call(t.service->deleteBlock(QStringLiteral("555"))));
     },
     {uR"(POST /api/account/delete-block {"block_id":"555"})"_qs},
     [](SyncBodiesTest &t) {
         // A block the service knows and this machine mirrors.
         t.value(t.db->upsertBlock(nlohmann::ordered_json{{"local_id", "556"},
                                                          {"server_id", "556"},
                                                          {"step_key", "step1"},
                                                          {"user_id", ""},
                                                          {"created_at", "2026-12-01T10:00:00.000"},
                                                          {"sync_status", "synced"}}));
         ok(t.call(t.service->deleteBlock(QStringLiteral("556"))));
     },
     {uR"(POST /api/account/delete-block {"block_id":"556"})"_qs}},
    {"fav_toggle",
     [](SyncBodiesTest &t) { EXPECT_TRUE(t.call(t.service->toggleFavorite(9, kStep1)).ok()); },
     {uR"(POST /api/fav/toggle {"question_id":9,"step":"step1"})"_qs},
     [](SyncBodiesTest &t) {
         ok(t.call(t.service->toggleFavorite(10, kStep1)));
         ok(t.call(t.service->toggleFavorite(10, kStep1)));
     },
     {uR"(POST /api/fav/toggle {"question_id":10,"step":"step1","favorited":true})"_qs,
      uR"(POST /api/fav/toggle {"question_id":10,"step":"step1","favorited":false})"_qs}},
    {"note_save",
     [](SyncBodiesTest &t) { ok(t.call(t.service->saveNote(9, kStep1, QStringLiteral("a \"note\"")))); },
     {uR"(POST /api/note {"question_id":9,"step":"step1","note":"a \"note\""})"_qs},
     [](SyncBodiesTest &t) { ok(t.call(t.service->saveNote(10, kStep1, QStringLiteral("é")))); },
     {uR"(POST /api/note {"question_id":10,"step":"step1","note":"é"})"_qs}},
    {"reflection",
     [](SyncBodiesTest &t) { ok(t.call(t.service->submitReflection(9, QStringLiteral("misread"), kStep1))); },
     {uR"(POST /api/reflection {"question_id":"9","qbank_id":"step1","reason_code":"misread"})"_qs},
     [](SyncBodiesTest &t) { ok(t.call(t.service->submitReflection(10, QStringLiteral("self_doubt"), kStep1))); },
     {uR"(POST /api/reflection {"question_id":"10","qbank_id":"step1","reason_code":"self_doubt"})"_qs}},
    {"highlight_add",
     [](SyncBodiesTest &t) {
         EXPECT_TRUE(t.call(t.service->addHighlight(QStringLiteral(" Pink "), 6, kStep1, QStringLiteral("t"),
                                                    QStringLiteral("stem")))
                         .ok());
     },
     {uR"(POST /api/highlight {"question_id":6,"step":"step1","zone":"stem","selected_text":"t","color":"pink"})"_qs},
     [](SyncBodiesTest &t) {
         EXPECT_TRUE(t.call(t.service->addHighlight(QStringLiteral("orange"), 7, kStep1, QStringLiteral("u"),
                                                    QStringLiteral("explanation")))
                         .ok());
     },
     {uR"(POST /api/highlight {"question_id":7,"step":"step1","zone":"explanation","selected_text":"u","color":"yellow","op_uuid":<uuid>})"_qs}},
    {"highlight_delete",
     [](SyncBodiesTest &t) { ok(t.call(t.service->deleteHighlight(QStringLiteral("31")))); },
     {uR"(DELETE /api/highlight/31 )"_qs},
     [](SyncBodiesTest &t) {
         // One made here and deleted before it reached the service, and one the service gave.
         const auto added = t.call(
             t.service->addHighlight(QStringLiteral("green"), 7, kStep1, QStringLiteral("u"), QStringLiteral("stem")));
         ASSERT_TRUE(added.ok());
         ok(t.call(t.service->deleteHighlight(*added.data)));
         ok(t.call(t.service->deleteHighlight(QStringLiteral("32"))));
     },
     {uR"(POST /api/highlight {"question_id":7,"step":"step1","zone":"stem","selected_text":"u","color":"green","op_uuid":<uuid>})"_qs,
      uR"(DELETE /api/highlight/9001 )"_qs, uR"(DELETE /api/highlight/32 )"_qs}},
    {"saved_media_add",
     nullptr,
     {},
     [](SyncBodiesTest &t) {
         const QString id = t.saveMedia(std::nullopt);
         ASSERT_FALSE(id.isEmpty());
         EXPECT_TRUE(::waitFor(t.media->editNote(id, QStringLiteral("mine"))).value_or(false));
     },
     {uR"(POST /api/saved-media {"step":"step1","question_id":77,"filename":"Images/a b.mp3","media_type":"audio","bank_name":"Step 1","note":null,"op_uuid":<uuid>})"_qs,
      uR"(POST /api/saved-media {"step":"step1","question_id":77,"filename":"Images/a b.mp3","media_type":"audio","bank_name":"Step 1","note":"mine","op_uuid":<uuid>})"_qs}},
    {"saved_media_delete",
     nullptr,
     {},
     [](SyncBodiesTest &t) {
         // Delivered first, so the delete has a server id to name.
         t.goOnline();
         const QString id = t.saveMedia(QStringLiteral("n"));
         ASSERT_FALSE(id.isEmpty());
         ASSERT_TRUE(waitUntil([&t] { return !t.sync->isBusy() && t.queue().empty(); }, 30s));
         t.goOffline();
         EXPECT_TRUE(::waitFor(t.media->remove(id)).value_or(false));
     },
     {uR"(DELETE /api/saved-media/9001 )"_qs}},
};

INSTANTIATE_TEST_SUITE_P(EveryOperation, SyncBodiesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BodiesCase> &info) { return std::string(info.param.name); });
} // namespace
