#include "support/download_fixture.h"

#include "features/qbank/services/quiz_service.h"

#include <QFile>

#include <random>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {
using DownloadRunTest = DownloadFixture;

// The archive's size as announced, read back from the service.
qint64 announcedBoxSize(DownloadFixture &f, int step)
{
    const auto answer = ::waitFor(f.api->get(QStringLiteral("/api/offline/box?step=") + QString::number(step)));
    return answer && answer->ok() ? answer->data->json.value("box_size", qint64(0)) : 0;
}

// The bytes the archive requests asked for, from their Range headers (a request without one asks for all).
qint64 archiveBytesAsked(DownloadFixture &f, int step, qint64 boxSize, int skipRequests = 0)
{
    qint64 sum = 0;
    int seen = 0;
    for (const StudyServer *server : {&f.primary, &f.fallback})
        for (const ReceivedRequest &r : server->received()) {
            if (r.path != BoxArchiveRoutes::pathFor(step))
                continue;
            if (seen++ < skipRequests)
                continue;
            const QByteArray range = r.header("range");
            if (!range.startsWith("bytes=")) {
                sum += boxSize;
                continue;
            }
            const QList<QByteArray> ends = range.mid(6).split('-');
            const qint64 from = ends.value(0).toLongLong();
            const qint64 to = ends.value(1).isEmpty() ? boxSize - 1 : ends.value(1).toLongLong();
            sum += to - from + 1;
        }
    return sum;
}

int archiveRequests(DownloadFixture &f, int step)
{
    int n = 0;
    for (const StudyServer *server : {&f.primary, &f.fallback})
        for (const ReceivedRequest &r : server->received())
            n += r.path == BoxArchiveRoutes::pathFor(step) ? 1 : 0;
    return n;
}
} // namespace

TEST_F(DownloadRunTest, ARunStoresQuestionsUserDataAndMediaAndEndsReadyTwice)
{
    qbank.addFavorite(demoEmail, kStep1, questionOf(0));
    download();

    EXPECT_EQ(phases(), (QList<DownloadPhase>{DownloadPhase::downloadingQuestions, DownloadPhase::downloadingUserData,
                                              DownloadPhase::downloadingMedia, DownloadPhase::ready}));
    QList<int> questionSteps;
    for (const BankDownloadState &s : emitted)
        if (s.phase == DownloadPhase::downloadingQuestions && s.downloadedQ > 0) {
            questionSteps.append(s.downloadedQ);
            EXPECT_EQ(s.totalQuestions, 120);
        }
    EXPECT_EQ(questionSteps, (QList<int>{50, 100}));
    // Phase 3's positions stay on the install's scale and reach its last stage.
    int last = 0;
    int mediaTotal = 0;
    for (const BankDownloadState &s : emitted)
        if (s.phase == DownloadPhase::downloadingMedia && s.mediaTotal > 0) {
            EXPECT_GE(s.mediaDownloaded, 0);
            EXPECT_LE(s.mediaDownloaded, s.mediaTotal);
            last = s.mediaDownloaded;
            mediaTotal = s.mediaTotal;
        }
    EXPECT_GE(last, 2 * (mediaTotal / 3));
    ASSERT_GT(mediaTotal, 0);
    ASSERT_EQ(countOf(DownloadPhase::ready), 2);
    EXPECT_EQ(emitted[emitted.size() - 2].sizeBytes, 0);
    EXPECT_GT(emitted.last().sizeBytes, 0);
    EXPECT_EQ(tableSyncs, 1);
    EXPECT_EQ(awakeSwitches, (QList<bool>{true, false}));

    // The row, the questions (decrypted back), the meta file and the user data.
    const auto row = bankRow();
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["owner_email"], "demo@torvane.app");
    EXPECT_EQ((*row)["total_questions"], 120);
    EXPECT_EQ((*row)["downloaded_q"], 120);
    EXPECT_EQ((*row)["media_total"], mediaTotal);
    EXPECT_EQ((*row)["media_downloaded"], mediaTotal);
    const DemoBanks::Bank *bank = qbank.banks().bankByKey(kStep1);
    const auto question = value(db->getQuestion(kStep1, questionOf(5)));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->value("question", Json()), bank->questions[5]["question"]);
    EXPECT_EQ(question->value("explanation", Json()), bank->questions[5]["explanation"]);
    EXPECT_EQ(question->value("corrAns", Json()), bank->questions[5]["corrAns"]);
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) AS n FROM offline_questions WHERE step_key = 'step1'"))[0]["n"], 120);
    QFile meta(AppPaths::documents() + QStringLiteral("/bank_meta_1.json"));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    const Json metaJson = Json::parse(meta.readAll().toStdString());
    EXPECT_EQ(std::vector<std::string>({metaJson.begin().key(), std::next(metaJson.begin()).key()}),
              (std::vector<std::string>{"systems", "subjects"}));
    EXPECT_FALSE(metaJson["systems"].empty());
    EXPECT_EQ(value(db->getFavoriteIds(kStep1)), std::vector<qint64>{questionOf(0)});

    // Every installed file decrypts to the medium the service serves under its name.
    const QStringList files = mediaFiles(1);
    EXPECT_EQ(files.size(), mediaTotal);
    auto deviceKey = ::waitFor(keys->getStableMediaKey());
    ASSERT_TRUE(deviceKey && *deviceKey);
    for (const QString &name : files) {
        QFile f(BoxMediaInstaller::mediaDirPath(1) + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(MediaFileCipher::open(**deviceKey, f.readAll()) == DemoMedia::bytes(name)) << name.toStdString();
    }

    ASSERT_TRUE(waitUntil([&] { return !reports("/api/offline/box-complete").isEmpty(); }));
    const Json complete = reports("/api/offline/box-complete")[0].body;
    EXPECT_EQ(complete, (Json{{"step", 1},
                              {"prefix", complete.value("prefix", Json())},
                              {"box_size", announcedBoxSize(*this, 1)},
                              {"file_count", mediaTotal}}));
    EXPECT_EQ(pulls, QStringList{QStringLiteral("1|step1")});
    EXPECT_TRUE(reports("/api/offline/box-failed").isEmpty());
    EXPECT_EQ(stored().phase, DownloadPhase::ready);
    EXPECT_EQ(stored().sizeBytes, emitted.last().sizeBytes);
}

TEST_F(DownloadRunTest, StoredStatesFollowTheRowAndTheMediaFolder)
{
    EXPECT_EQ(stored().phase, DownloadPhase::notDownloaded);
    EXPECT_EQ(stored().stepInt, 1);
    EXPECT_EQ(stored().bankName, kBank1);

    const Json partial{{"step_key", "step1"},    {"step_int", 1},      {"bank_name", "Step 1"}, {"owner_email", ""},
                       {"total_questions", 120}, {"downloaded_q", 50}, {"media_total", 10},     {"media_downloaded", 4},
                       {"phase1_done", 1},       {"phase2_done", 0},   {"phase3_done", 0}};
    value(db->upsertBankState(partial));
    EXPECT_EQ(stored().phase, DownloadPhase::notDownloaded);
    EXPECT_EQ(stored().downloadedQ, 50);

    // Ready, but the media folder is empty: phase 3 is opened again.
    Json ready = partial;
    ready["phase2_done"] = 1;
    ready["phase3_done"] = 1;
    value(db->upsertBankState(ready));
    const BankDownloadState reset = stored();
    EXPECT_EQ(reset.phase, DownloadPhase::notDownloaded);
    EXPECT_EQ(reset.downloadedQ, 50);
    EXPECT_EQ(reset.mediaTotal, 0);
    EXPECT_EQ((*bankRow())["phase3_done"], 0);

    // Ready without media needs no folder, and carries its size.
    ready["media_total"] = 0;
    value(db->upsertBankState(ready));
    EXPECT_EQ(stored().phase, DownloadPhase::ready);
}

TEST_F(DownloadRunTest, AStartDuringARunChangesNothingAndGetStateGivesTheLastPublishedState)
{
    boxes.setBytesPerSecond(256 * 1024);
    start();
    ASSERT_TRUE(waitUntil([&] {
        return !emitted.isEmpty() && emitted.last().phase == DownloadPhase::downloadingMedia &&
               emitted.last().mediaTotal > 0;
    }));
    start();
    const BankDownloadState during = stored();
    EXPECT_EQ(during.phase, DownloadPhase::downloadingMedia);
    EXPECT_TRUE(service->isRegistered(kStep1));
    service->cancelDownload(kStep1);
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(service->peakRunsPerBank(), 1);
    EXPECT_EQ(emitted.last().phase, DownloadPhase::notDownloaded);
}

TEST_F(DownloadRunTest, PauseEndsPausedTwiceAndResumeAsksOnlyForTheMissingArchiveBytes)
{
    const qint64 boxSize = announcedBoxSize(*this, 1);
    boxes.setBytesPerSecond(boxSize / 4);
    start();
    ASSERT_TRUE(waitUntil([&] {
        for (const BankDownloadState &s : emitted)
            if (s.phase == DownloadPhase::downloadingMedia && s.mediaDownloaded > 0)
                return true;
        return false;
    }));
    ::waitFor(service->pauseDownload(kStep1, 1, kBank1));
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(countOf(DownloadPhase::paused), 2);
    EXPECT_EQ(emitted.last().phase, DownloadPhase::paused);
    EXPECT_EQ(emitted.last().downloadedQ, 120);
    EXPECT_EQ((*bankRow())["phase3_done"], 0);
    EXPECT_TRUE(reports("/api/offline/box-failed").isEmpty());
    EXPECT_FALSE(tempFiles(1).isEmpty()); // the part files stay for the resume

    const int firstRequests = archiveRequests(*this, 1);
    boxes.setBytesPerSecond(0);
    emitted.clear();
    const int before = finished;
    auto resume = [](DownloadFixture *self) -> QCoro::Task<> {
        co_await self->service->resumeDownload(kBank1, 1, kStep1, StudyRig::demoEmail);
        ++self->finished;
    };
    auto task = resume(this);
    ASSERT_TRUE(waitUntil([&] { return finished > before; }, 60s));
    // Phases 1 and 2 are done: the resume goes straight to the media.
    EXPECT_EQ(phases(), (QList<DownloadPhase>{DownloadPhase::downloadingMedia, DownloadPhase::ready}));
    EXPECT_LT(archiveBytesAsked(*this, 1, boxSize, firstRequests), boxSize);
    EXPECT_EQ(stored().phase, DownloadPhase::ready);
}

TEST_F(DownloadRunTest, CancelEndsNotDownloadedWithoutAReport)
{
    boxes.setBytesPerSecond(128 * 1024);
    start();
    ASSERT_TRUE(waitForPhase(DownloadPhase::downloadingMedia));
    service->cancelDownload(kStep1);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(emitted.last().phase, DownloadPhase::notDownloaded);
    EXPECT_EQ(countOf(DownloadPhase::error), 0);
    EXPECT_TRUE(reports("/api/offline/box-failed").isEmpty());
    EXPECT_FALSE(service->isRegistered(kStep1));
}

TEST_F(DownloadRunTest, CancelAndDeleteDuringExtractionLeavesNoRowMediaOrTempFile)
{
    service->watchState(kStep1);
    start();
    // The extraction stage: the position passed two thirds of the scale.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const BankDownloadState &s : emitted)
                if (s.phase == DownloadPhase::downloadingMedia && s.mediaTotal >= 3 &&
                    s.mediaDownloaded > 2 * (s.mediaTotal / 3))
                    return true;
            return false;
        },
        30s));
    ::waitFor(service->cancelAndDeleteDownload(kStep1), 40s);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_FALSE(bankRow());
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) AS n FROM offline_questions"))[0]["n"], 0);
    EXPECT_FALSE(QDir(BoxMediaInstaller::mediaDirPath(1)).exists() && !mediaFiles(1).isEmpty());
    EXPECT_EQ(tempFiles(1), QStringList());
    EXPECT_EQ(emitted.last().phase, DownloadPhase::notDownloaded);
    EXPECT_EQ(emitted.last().stepInt, 0);
    EXPECT_EQ(stored().phase, DownloadPhase::notDownloaded);
}

namespace {
struct FailureCase {
    const char *name;
    std::function<void(DownloadFixture &)> arrange;
    const char *key;
    int step;
    const char *message; // contained in the error text
    const char *reason;
};

const FailureCase kFailures[] = {
    {"BoxMissingForABankWithMedia", [](DownloadFixture &f) { f.boxes.setBoxMissing(1, true); }, "step1", 1,
     "Media package temporarily unavailable (server 404 for a bank that has media). Please retry.", "box_unavailable"},
    {"BoxAnswerWithoutDigest",
     [](DownloadFixture &f) {
         const Json box{{"file_count", 3}, {"url", "https://127.0.0.1/x.bin"}, {"box_key", "00"}, {"box_size", 10}};
         for (StudyServer *s : {&f.primary, &f.fallback})
             s->script("GET", BoxArchiveRoutes::announcePath(), StudyBackend::json(200, box));
     },
     "step1", 1, "media box response missing required fields", "box_unavailable"},
    {"GigabyteBoxWithTwoGigabytesFree",
     [](DownloadFixture &f) {
         const Json box{{"file_count", 3},
                        {"url", "https://127.0.0.1/x.bin"},
                        {"box_key", "00"},
                        {"box_sha256", "00"},
                        {"box_size", 1000000000}};
         for (StudyServer *s : {&f.primary, &f.fallback})
             s->script("GET", BoxArchiveRoutes::announcePath(), StudyBackend::json(200, box));
         f.setFreeBytes(2000000000);
     },
     "step1", 1,
     "It needs about 2.0 GB free while installing, and 1.9 GB is available. The bank itself takes about 954 MB once "
     "installed",
     "insufficient_storage"},
    {"ArchiveWithoutFiles",
     [](DownloadFixture &f) {
         f.boxes.addBank(2, DemoBoxArchive::makeBox({{"media/", "", '5'}}), 4);
     },
     "step2", 2, "Media extraction failed: 0 of 4 files were written. Free up storage space and retry.",
     "extraction_empty"},
    {"CorruptArchive", [](DownloadFixture &f) { f.boxes.setCorruptOffset(100); }, "step1", 1,
     "BoxInstallException: ", "sha_mismatch"},
    {"QuestionsRefused",
     [](DownloadFixture &f) {
         for (StudyServer *s : {&f.primary, &f.fallback})
             s->script("GET", QStringLiteral("/api/offline/questions"),
                       StudyBackend::json(404, Json{{"error", "Unknown question bank."}}));
     },
     "step1", 1, "Phase1 API error: Unknown question bank.", "questions_failed"},
};

class DownloadFailureTest : public DownloadFixture, public ::testing::WithParamInterface<FailureCase> {
protected:
    DownloadFailureTest()
        : DownloadFixture(30)
    {
    }
};
} // namespace

TEST_P(DownloadFailureTest, EndsInErrorWithItsMessageAndReportsItsReason)
{
    const FailureCase &c = GetParam();
    const QString key = QString::fromLatin1(c.key);
    c.arrange(*this);
    download(key, c.step, key);
    ASSERT_EQ(emitted.last().phase, DownloadPhase::error);
    EXPECT_TRUE(emitted.last().messageText().contains(QString::fromUtf8(c.message)))
        << emitted.last().messageText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !reports("/api/offline/box-failed").isEmpty(); }));
    EXPECT_EQ(reports("/api/offline/box-failed")[0].body, (Json{{"step", c.step}, {"reason", c.reason}}));
    EXPECT_EQ((*bankRow(key))["phase3_done"], 0);
    EXPECT_FALSE(service->isRegistered(key));
}
INSTANTIATE_TEST_SUITE_P(Cases, DownloadFailureTest, ::testing::ValuesIn(kFailures), caseName);

TEST_F(DownloadRunTest, ATextOnlyBankCompletesWithoutAnArchive)
{
    download(kStep3, 3, QStringLiteral("Internal Medicine Rotation"));
    EXPECT_EQ(emitted.last().phase, DownloadPhase::ready);
    const auto row = bankRow(kStep3);
    EXPECT_EQ((*row)["media_total"], 0);
    EXPECT_EQ((*row)["phase3_done"], 1);
    EXPECT_TRUE(reports("/api/offline/box-failed").isEmpty());
    EXPECT_EQ(stored(kStep3, 3, QStringLiteral("Internal Medicine Rotation")).phase, DownloadPhase::ready);
}

TEST_F(DownloadRunTest, AFailureAfterAPauseEndsInErrorWithoutAReport)
{
    ScriptedAnswer refused = StudyBackend::json(404, Json{{"error", "Unknown question bank."}});
    refused.delay = 600ms;
    for (StudyServer *s : {&primary, &fallback})
        s->script("GET", QStringLiteral("/api/offline/questions"), refused);
    start();
    ASSERT_TRUE(waitForPhase(DownloadPhase::downloadingQuestions));
    // The refusal arrives after the pause.
    ::waitFor(service->pauseDownload(kStep1, 1, kBank1));
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(emitted.last().phase, DownloadPhase::error);
    EXPECT_EQ(countOf(DownloadPhase::paused), 1);
    QTest::qWait(100);
    EXPECT_TRUE(reports("/api/offline/box-failed").isEmpty());
}

TEST_F(DownloadRunTest, ARowMarkedDoneWithoutQuestionsIsResetKeepingItsOwner)
{
    value(db->upsertBankState(Json{{"step_key", "step3"},
                                   {"step_int", 3},
                                   {"bank_name", "Internal Medicine Rotation"},
                                   {"owner_email", "demo@torvane.app"},
                                   {"phase1_done", 1},
                                   {"phase2_done", 1},
                                   {"phase3_done", 0}}));
    download(kStep3, 3, QStringLiteral("Internal Medicine Rotation"));
    EXPECT_EQ(emitted.first().phase, DownloadPhase::downloadingQuestions);
    EXPECT_EQ(emitted.last().phase, DownloadPhase::ready);
    const auto row = bankRow(kStep3);
    EXPECT_EQ((*row)["owner_email"], "demo@torvane.app");
    EXPECT_EQ((*row)["downloaded_q"], 120);
}

TEST_F(DownloadRunTest, ABackgroundedAppPausesItsRunsAndFocusLossDoesNot)
{
    boxes.setBytesPerSecond(256 * 1024);
    start();
    ASSERT_TRUE(waitForPhase(DownloadPhase::downloadingMedia));
    service->onApplicationStateChanged(Qt::ApplicationInactive);
    QTest::qWait(150);
    EXPECT_TRUE(service->isRegistered(kStep1));
    EXPECT_EQ(countOf(DownloadPhase::paused), 0);
    // A resume while the run is still registered keeps its flag.
    service->onApplicationStateChanged(Qt::ApplicationSuspended);
    service->onApplicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(emitted.last().phase, DownloadPhase::paused);
    EXPECT_EQ((*bankRow())["phase3_done"], 0);
    EXPECT_TRUE(reports("/api/offline/box-failed").isEmpty());
    // Nothing restarts by itself.
    QTest::qWait(200);
    EXPECT_EQ(service->executingRuns(), 0);
}

TEST_F(DownloadRunTest, QuittingInPhaseThreePausesTheRunAndKeepsItsPartFiles)
{
    boxes.setBytesPerSecond(256 * 1024);
    start();
    ASSERT_TRUE(waitUntil([&] {
        return !emitted.isEmpty() && emitted.last().phase == DownloadPhase::downloadingMedia &&
               emitted.last().mediaTotal > 0;
    }));
    QTest::qWait(300);
    service->pauseAllForQuit(10s);
    EXPECT_EQ(service->executingRuns(), 0);
    EXPECT_EQ(emitted.last().phase, DownloadPhase::paused);
    EXPECT_FALSE(tempFiles(1).isEmpty());
}

TEST_F(DownloadRunTest, DeletingAnUnwatchedBankEmitsNothing)
{
    download(kStep3, 3, QStringLiteral("Internal Medicine Rotation"));
    DownloadService other(dependencies());
    int seen = 0;
    other.setEmitObserver([&](const BankDownloadState &) { ++seen; });
    ::waitFor(other.deleteDownload(kStep3));
    EXPECT_EQ(seen, 0);
    EXPECT_FALSE(bankRow(kStep3));
    ::waitFor(service->deleteDownload(kStep3));
    EXPECT_EQ(emitted.last().phase, DownloadPhase::notDownloaded);
    EXPECT_EQ(emitted.last().bankName, QString());
}

TEST_F(DownloadRunTest, TheMirrorKeepsLocalChangesNotYetSentAndNeverDoublesOrRevivesAHighlight)
{
    value(db->upsertBankState(Json{{"step_key", "step1"},
                                   {"step_int", 1},
                                   {"bank_name", "Step 1"},
                                   {"phase1_done", 1},
                                   {"phase2_done", 0},
                                   {"phase3_done", 0}}));
    value(db->upsertBlock(Json{{"local_id", "b1"},
                               {"server_id", "b1"},
                               {"step_key", "step1"},
                               {"user_id", ""},
                               {"created_at", "2026-12-01T10:00:00.000"},
                               {"elapsed_seconds", 90}}));
    const std::optional<QString> pending = QStringLiteral("pending");
    value(db->upsertFavorite(kStep1, 5, false, std::nullopt, pending)); // unfavourited here
    value(db->upsertFavorite(kStep1, 7, true, std::nullopt, pending));  // favourited here
    value(db->upsertNote(kStep1, 5, QStringLiteral("mine"), pending));
    const auto highlight = [](const char *localId, const char *serverId, const char *status, int deleted) {
        return Json{{"local_id", localId},   {"server_id", serverId},
                    {"step_key", "step1"},   {"question_id", 5},
                    {"zone", "question"},    {"selected_text", "old"},
                    {"color", "green"},      {"created_at", "2026-12-01T10:00:00.000"},
                    {"sync_status", status}, {"deleted", deleted}};
    };
    value(db->upsertHighlight(highlight("L1", "h1", "synced", 0)));          // made here, delivered since
    value(db->upsertHighlight(highlight("h2", "h2", "deleted_pending", 1))); // deleted here

    const Json body{
        {"blocks", Json::array({Json{{"id", "b1"},
                                     {"elapsed_seconds", 30},
                                     {"total_questions", 2},
                                     {"block_index", 3},
                                     {"responses", Json::array()}}})},
        {"favorites", Json::array({Json{{"question_id", 5}}, Json{{"question_id", 6}}})},
        {"notes",
         Json::array({Json{{"question_id", 5}, {"note", "server"}}, Json{{"question_id", 6}, {"note", "n6"}}})},
        {"highlights",
         Json::array({Json{{"id", "h1"}, {"question_id", 5}, {"zone", "question"}, {"selected_text", "new"}},
                      Json{{"id", "h2"}, {"question_id", 5}, {"zone", "question"}, {"selected_text", "x"}}})},
        {"reflections", Json::array({Json{{"question_id", " 17 "}, {"reason_code", "misread"}},
                                     Json{{"question_id", 18}, {"reason_code", ""}}})}};
    for (StudyServer *s : {&primary, &fallback})
        s->script("GET", QStringLiteral("/api/offline/user-data"), StudyBackend::json(200, body));
    const auto mirrored = ::waitFor(service->mirrorUserData(kStep1, QString()));
    ASSERT_TRUE(mirrored && mirrored->ok());

    EXPECT_EQ(sql(u"SELECT elapsed_seconds, block_index FROM local_blocks WHERE local_id = 'b1'"_s)[0],
              (Json{{"elapsed_seconds", 90}, {"block_index", 3}}));
    EXPECT_EQ(sql(u"SELECT question_id, is_favorited, sync_status FROM local_favorites ORDER BY question_id"_s),
              (std::vector<DbRow>{Json{{"question_id", 5}, {"is_favorited", 0}, {"sync_status", "pending"}},
                                  Json{{"question_id", 6}, {"is_favorited", 1}, {"sync_status", "synced"}},
                                  Json{{"question_id", 7}, {"is_favorited", 1}, {"sync_status", "pending"}}}));
    EXPECT_EQ(sql(u"SELECT question_id, note, sync_status FROM local_notes ORDER BY question_id"_s),
              (std::vector<DbRow>{Json{{"question_id", 5}, {"note", "mine"}, {"sync_status", "pending"}},
                                  Json{{"question_id", 6}, {"note", "n6"}, {"sync_status", "synced"}}}));
    EXPECT_EQ(
        sql(u"SELECT local_id, server_id, selected_text, deleted FROM local_highlights ORDER BY local_id"_s),
        (std::vector<DbRow>{Json{{"local_id", "L1"}, {"server_id", "h1"}, {"selected_text", "new"}, {"deleted", 0}},
                            Json{{"local_id", "h2"}, {"server_id", "h2"}, {"selected_text", "old"}, {"deleted", 1}}}));
    EXPECT_EQ(sql(u"SELECT question_id, reason_code FROM local_reflections ORDER BY question_id"_s),
              (std::vector<DbRow>{Json{{"question_id", 17}, {"reason_code", "misread"}}}));
    EXPECT_EQ((*bankRow())["phase2_done"], 1);

    // An answer that is not 200 fails the mirror and leaves the flag as it was.
    BankProgress reopened;
    reopened.phase2Done = 0;
    value(db->updateBankProgress(kStep1, reopened));
    for (StudyServer *s : {&primary, &fallback}) {
        s->clearScripts();
        s->script("GET", QStringLiteral("/api/offline/user-data"),
                  StudyBackend::json(403, Json{{"error", "forbidden"}}));
    }
    const auto refused = ::waitFor(service->mirrorUserData(kStep1, QString()));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok());
    EXPECT_EQ((*bankRow())["phase2_done"], 0);
}

namespace {
class DownloadStressTest : public DownloadFixture {
protected:
    DownloadStressTest()
        : DownloadFixture(30)
    {
    }
};
} // namespace

TEST_F(DownloadStressTest, RandomControlSequencesNeverRunTwoAtOnceAndTheFinalDeleteLeavesNothing)
{
    service->watchState(kStep1);
    boxes.setBytesPerSecond(2 * 1024 * 1024);
    qbank.setOfflinePace(30ms, 0);
    std::mt19937 random(20261227);
    DetachedTasks actions;
    for (int i = 0; i < 100; ++i) {
        switch (random() % 5) {
        case 0:
            start();
            break;
        case 1:
            actions.spawn(service->pauseDownload(kStep1, 1, kBank1), u"pause"_s);
            break;
        case 2:
            actions.spawn(service->resumeDownload(kBank1, 1, kStep1, demoEmail), u"resume"_s);
            break;
        case 3:
            service->cancelDownload(kStep1);
            break;
        default:
            actions.spawn(service->deleteDownload(kStep1), u"delete"_s);
            break;
        }
        QTest::qWait(int(random() % 80));
        ASSERT_LE(service->executingRuns(), 1);
    }
    ::waitFor(service->deleteDownload(kStep1), 40s);
    ASSERT_TRUE(waitUntil([&] { return actions.running() == 0 && service->backgroundWork() == 0; }, 40s));
    EXPECT_EQ(service->peakRunsPerBank(), 1);
    EXPECT_FALSE(bankRow());
    EXPECT_EQ(sql(u"SELECT COUNT(*) AS n FROM offline_questions"_s)[0]["n"], 0);
    EXPECT_TRUE(mediaFiles(1).isEmpty());
    EXPECT_EQ(tempFiles(1), QStringList());
    EXPECT_EQ(emitted.last().phase, DownloadPhase::notDownloaded);
    EXPECT_EQ(stored().phase, emitted.last().phase);
}

TEST_F(DownloadRunTest, ADownloadedBankIsStudiedWithTheServiceGoneAndItsAnswersReachItOnceBack)
{
    download();
    ASSERT_EQ(emitted.last().phase, DownloadPhase::ready);
    ASSERT_TRUE(waitUntil([&] { return service->backgroundWork() == 0; }));

    // The service goes away: nothing reaches it, and the machine reports no connection.
    for (StudyServer *s : {&primary, &fallback})
        s->setFault(StudyFault::CloseAfterRequest);
    connectivityBackend.setTypes({ConnectionType::None});
    ASSERT_TRUE(waitUntil([&] { return !connectivity.isOnline(); }));

    QuizService::Dependencies deps;
    deps.api = api.get();
    deps.db = [this] { return db.get(); };
    deps.connectivity = &connectivity;
    deps.now = [] { return std::chrono::steady_clock::now(); };
    deps.processNow = [this] { sync->startProcessing(); };
    deps.ownerEmail = [] { return StudyRig::demoEmail; };
    deps.secureStore = &store;
    deps.downloads = service.get();
    QuizService quiz(deps);

    // The block setup's counts come from the local copy.
    const auto ids = ::waitFor(quiz.getQuestionIds(std::nullopt, 1));
    ASSERT_TRUE(ids && ids->ok()) << (ids ? ids->error->toString().toStdString() : "timed out");
    EXPECT_EQ(ids->data->size(), 120);

    // A block of three questions with figures: started, shown and answered here.
    const DemoBanks::Bank *bank = qbank.banks().bankByKey(kStep1);
    const QList<qint64> block{questionOf(0), questionOf(4), questionOf(8)};
    const auto started = ::waitFor(quiz.startBlock(QStringLiteral("Offline"), block, kStep1));
    ASSERT_TRUE(started && started->ok());
    const QString blockId = *started->data;
    auto deviceKey = ::waitFor(keys->getStableMediaKey());
    ASSERT_TRUE(deviceKey && *deviceKey);
    for (int i = 0; i < 3; ++i) {
        const auto shown = ::waitFor(quiz.getQuestion(block[i], 1, kStep1));
        ASSERT_TRUE(shown && shown->ok()) << (shown ? shown->error->toString().toStdString() : "timed out");
        // The stem as served, its media named by their address on the service.
        const QString served = QString::fromStdString(bank->questions[i * 4]["question"].get<std::string>());
        EXPECT_TRUE(shown->data->question.startsWith(served.left(served.indexOf(u"</p>") + 4)));
        ASSERT_TRUE(shown->data->mediaName);
        QFile figure(BoxMediaInstaller::mediaDirPath(1) + u'/' + *shown->data->mediaName);
        ASSERT_TRUE(figure.open(QIODevice::ReadOnly)) << shown->data->mediaName->toStdString();
        EXPECT_TRUE(MediaFileCipher::open(**deviceKey, figure.readAll()) == DemoMedia::bytes(*shown->data->mediaName));
        const auto answered = ::waitFor(quiz.submitAnswer(blockId, i != 1, block[i], QStringLiteral("1"), kStep1));
        ASSERT_TRUE(answered && answered->ok());
    }
    EXPECT_TRUE(routes.appliedTo(QStringLiteral("/api/block/answer")).isEmpty());

    // The service is back: the queued block and its answers are replayed once.
    for (StudyServer *s : {&primary, &fallback})
        s->setFault(StudyFault::None);
    connectivityBackend.setTypes({ConnectionType::Wifi});
    ASSERT_TRUE(waitUntil([&] { return connectivity.isOnline(); }));
    run();
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/start")).size(), 1);
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/answer")).size(), 3);
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(waitUntil([&] { return quiz.backgroundWork() == 0 && !sync->isBusy(); }));
}
