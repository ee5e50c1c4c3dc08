/*
 * Exercises question reads, searches, blocks, answers and the user's notes, highlights, favourites
 * and reflections, with and without a connection. Tests steer the service through injected faults,
 * scripted answers, a connectivity backend and a movable clock, then check what reached the
 * server, what lies in the local tables and what waits in the operation queue. Offline work
 * follows one path: a local row and a queued operation, which run() delivers once the connection
 * is back. Mirroring and delivery can go on after a call has returned, so checks of rows and queue
 * wait for them where needed.
 */
#include "features/qbank/services/quiz_service.h"

#include "core/offline/offline_key_manager.h"
#include "features/qbank/data/repositories/quiz_repository_impl.h"
#include "features/qbank/services/offline_search_index.h"

#include "support/quiz_service_fixture.h"

#include <QRegularExpression>
#include <QThreadPool>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {
using QuizServiceTest = QuizServiceFixture;

// ---- offline rule and question reads

TEST_F(QuizServiceTest, FailedReadMarksTheBankAndReadsLocallyFor90Seconds)
{
    // Falling back needs local rows, so the bank is downloaded before the fault is set.
    download(kStep1, 1, 3);
    const qint64 q0 = questionId(kStep1, 0);
    const qint64 q1 = questionId(kStep1, 1);

    // The request arrives but no answer comes back.
    setFault(StudyFault::CloseAfterRequest);
    // The caller sees a plain success served from the local row; the failure shows only in the
    // mark on the bank.
    const auto first = call(service->getQuestion(q0, 1, kStep1));
    ASSERT_TRUE(first.ok()) << first.error->toString().toStdString();
    EXPECT_EQ(first.data->id, q0);
    EXPECT_TRUE(service->isMarked(1));

    // The service is back, but the bank stays local while its mark lives.
    setFault(StudyFault::None);
    // From here the log covers just the time in which the bank is marked.
    clearLogs();
    // One second short of the 90 s for which a mark lives.
    now += 89s;
    EXPECT_TRUE(call(service->getQuestion(q1, 1, kStep1)).ok());
    EXPECT_TRUE(call(service->getQuestionIds(std::nullopt, 1)).ok());
    // Both the id list and the single question stayed local although the service would have
    // answered.
    EXPECT_EQ(requestsMentioning(QStringLiteral("step=1")), 0);
    EXPECT_EQ(requestsMentioning(QStringLiteral("/api/question/")), 0);

    // Another bank still asks the service, and its answer clears every mark.
    EXPECT_TRUE(call(service->getQuestion(questionId(kStep2, 0), 2, kStep2)).ok());
    EXPECT_EQ(requestsMentioning(QStringLiteral("step=2")), 1);
    EXPECT_FALSE(service->isMarked(1));
    // Only 89 s have passed, so it is the cleared mark and not its expiry that sends this read to
    // the service again.
    EXPECT_TRUE(call(service->getQuestion(q1, 1, kStep1)).ok());
    EXPECT_EQ(requestsMentioning(QStringLiteral("step=1")), 1);
}

TEST_F(QuizServiceTest, MarksExpireAndAConnectedChangeClearsThem)
{
    download(kStep1, 1, 1);
    setFault(StudyFault::RefuseConnections);
    // A refused connection marks the bank just as a lost answer does.
    ASSERT_TRUE(call(service->getQuestion(questionId(kStep1, 0), 1, kStep1)).ok());
    EXPECT_TRUE(service->_isOffline(1));
    EXPECT_TRUE(service->_isOffline()); // block and user-data operations work locally meanwhile
    // A mark belongs to one bank: asking about bank 2 gives false, while the call without a bank
    // is true as long as some mark lives.
    EXPECT_FALSE(service->_isOffline(2));

    // At exactly 90 s the mark has expired.
    now += 90s;
    EXPECT_FALSE(service->_isOffline());

    // The fault is still set, so this read fails again and gives the bank a new mark for the next
    // step.
    ASSERT_TRUE(call(service->getQuestion(questionId(kStep1, 0), 1, kStep1)).ok());
    ASSERT_TRUE(service->isMarked(1));
    connectivityBackend.setTypes({ConnectionType::Ethernet});
    // The connectivity report arrives through the event loop, so the mark does not vanish at once.
    EXPECT_TRUE(waitUntil([this] { return !service->isMarked(1); }));

    // A change to no connection keeps the marks.
    ASSERT_TRUE(call(service->getQuestion(questionId(kStep1, 0), 1, kStep1)).ok());
    goOffline();
    EXPECT_TRUE(service->isMarked(1));

    // A report without any connection type counts as offline.
    connectivityBackend.setTypes({});
    ASSERT_TRUE(waitUntil([this] { return connectivity.types().isEmpty(); }));
    // Moves past the life of the mark, so the result below can come only from the empty
    // connectivity report.
    now += 90s;
    EXPECT_TRUE(service->_isOffline());
}

TEST_F(QuizServiceTest, ReadFailuresThatDoNotFallBack)
{
    // Not downloaded: the error itself, nothing marked.
    setFault(StudyFault::RefuseConnections);
    // Without a local copy there is nothing to fall back to, and a mark would only keep later
    // reads away from the service.
    const auto unreachable = call(service->getQuestion(questionId(kStep2, 0), 2, kStep2));
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error->statusCode, 0);
    EXPECT_EQ(unreachable.error->code, QStringLiteral("network"));
    EXPECT_FALSE(service->isMarked(2));
    setFault(StudyFault::None);

    // A 404 answer clears the marks and is the error.
    download(kStep1, 1, 1);
    // Sets the mark directly, without a request, so that a later change to it must come from the
    // read being tested.
    service->_markUnreachable(1);
    const qint64 missing = 2999999;
    const auto notFound = call(service->getQuestion(missing, 2, kStep2));
    ASSERT_FALSE(notFound.ok());
    EXPECT_EQ(notFound.error->statusCode, 404);
    // The 404 came for bank 2, yet it proves that the service can be reached, so the mark of bank
    // 1 goes too.
    EXPECT_FALSE(service->isMarked(1));

    // A 500 answer is a failure that clears nothing and does not fall back.
    service->_markUnreachable(1);
    ScriptedAnswer broken;
    broken.status = 500;
    // Both servers get the same 500 answer, so the error does not depend on which one is asked.
    broken.body = R"({"error":"boom"})";
    primary.script("GET", QStringLiteral("/api/questions"), broken);
    fallback.script("GET", QStringLiteral("/api/questions"), broken);
    const auto serverError = call(service->getQuestionIds(std::nullopt, 2));
    ASSERT_FALSE(serverError.ok());
    EXPECT_EQ(serverError.error->statusCode, 500);
    EXPECT_TRUE(service->isMarked(1));

    // Ids that are not integers: "unknown", no fall-back.
    ScriptedAnswer texts;
    // The id is text. It looks like a number but is not converted.
    texts.body = R"([{"id":"12"}])";
    primary.script("GET", QStringLiteral("/api/questions"), texts);
    fallback.script("GET", QStringLiteral("/api/questions"), texts);
    const auto wrongShape = call(service->getQuestionIds(std::nullopt, 2));
    ASSERT_FALSE(wrongShape.ok());
    EXPECT_EQ(wrongShape.error->code, QStringLiteral("unknown"));
    // An id above the 64-bit range is no id either (it is not read as a negative one).
    ScriptedAnswer tooLarge;
    // The second id is 2 to the power of 63, one more than a signed 64-bit integer can hold. The
    // valid 5 before it does not help: the whole list is refused.
    tooLarge.body = R"([{"id":5},{"id":9223372036854775808}])";
    primary.script("GET", QStringLiteral("/api/questions"), tooLarge);
    fallback.script("GET", QStringLiteral("/api/questions"), tooLarge);
    const auto outOfRange = call(service->getQuestionIds(std::nullopt, 2));
    ASSERT_FALSE(outOfRange.ok());
    EXPECT_EQ(outOfRange.error->message, QStringLiteral("Exception: question ids: an id is not an integer"));

    // Offline and not downloaded.
    goOffline();
    // Offline the request is not tried, and the message names the missing download while the code
    // stays "network".
    const auto offline = call(service->getQuestion(questionId(kStep2, 0), 2, kStep2));
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error->message, QStringLiteral("Offline — question not downloaded"));
    EXPECT_EQ(offline.error->code, QStringLiteral("network"));
}

TEST_F(QuizServiceTest, QuestionIdsSendTheFiltersInOrder)
{
    const auto ids = call(service->getQuestionIds(QList<qint64>{100001, 100002, 100007}, 1, QStringLiteral("easy"),
                                                  QString(), QList<qint64>{1, 2}, QList<qint64>{}));
    ASSERT_TRUE(ids.ok());
    // The ids are sent together with the difficulty, and 100002 does not come back, so the result
    // is an intersection of the filters and not the list that was passed in.
    EXPECT_EQ(*ids.data, (QList<qint64>{100001, 100007}));
    const QList<ReceivedRequest> log = primary.received();
    ASSERT_FALSE(log.isEmpty());
    // The order of the parameters is fixed and differs from that of the arguments. The empty text
    // and the empty list are left out, and the commas inside a value are sent as %2C.
    EXPECT_EQ(log.last().query(), QByteArray("step=1&subIds=1%2C2&difficulty=easy&ids=100001%2C100002%2C100007"));

    const auto pool = call(service->getQuestionPool(1, std::nullopt, QList<qint64>{1}));
    ASSERT_TRUE(pool.ok());
    ASSERT_FALSE(pool.data->empty());
    // A filter without a value adds no parameter, so just the step and the one given list remain.
    EXPECT_EQ(primary.received().last().query(), QByteArray("step=1&sysIds=1"));
    EXPECT_TRUE(pool.data->front().contains("parentQId"));
}

TEST_F(QuizServiceTest, ConcurrentReadsOfOneQuestionShareOneRequest)
{
    const qint64 id = questionId(kStep1, 4);
    // Both reads are created before either is waited for, so they overlap.
    auto a = service->getQuestion(id, 1, kStep1);
    auto b = service->getQuestion(id, 1, kStep1);
    const auto ra = call(std::move(a));
    const auto rb = call(std::move(b));
    ASSERT_TRUE(ra.ok() && rb.ok());
    EXPECT_EQ(ra.data->id, rb.data->id);
    EXPECT_EQ(requestsMentioning(QStringLiteral("/api/question/") + QString::number(id)), 1);
    EXPECT_TRUE(call(service->getQuestion(id, 1, kStep1)).ok());
    // Sharing ends with the request: a read made after the answer asks again, so this is no cache.
    EXPECT_EQ(requestsMentioning(QStringLiteral("/api/question/") + QString::number(id)), 2);
}

TEST_F(QuizServiceTest, QuestionsFromTheServiceAndFromLocalRowsAreTheSame)
{
    // Question 0 has a hint block and a relative image; 3 has none of them.
    download(kStep1, 1, 4);
    // The last id exists nowhere. Online and offline it is left out of the result without failing
    // the other two.
    const QList<qint64> ids{questionId(kStep1, 0), questionId(kStep1, 3), 199999};
    const auto online = call(service->getQuestionsForBlock(ids, 1, kStep1));
    ASSERT_TRUE(online.ok());
    goOffline();
    const auto local = call(service->getQuestionsForBlock(ids, 1, kStep1));
    ASSERT_TRUE(local.ok());
    ASSERT_EQ(online.data->size(), 2);
    ASSERT_EQ(local.data->size(), 2);

    // Relative links are expected to point at the same base address in both modes, so a local row
    // must be rewritten like a server answer.
    const QString base = api->env().activeProdBaseUrl();
    // The same checks run over both lists, so a rule applied on just one of the two paths fails
    // here.
    for (const QList<QuizQuestion> *list : {&*online.data, &*local.data}) {
        const QuizQuestion &hinted = list->at(0);
        EXPECT_EQ(hinted.hint, QStringLiteral("Think about the mechanism of metoprolol."));
        // The hint has been moved out of the question text into its own field, so its button must
        // not remain in the stem.
        EXPECT_FALSE(hinted.question.contains(QStringLiteral("Show Hint")));
        EXPECT_TRUE(hinted.question.contains(u"src=\"" + base + u"/media/1/fig_100001.png\""))
            << hinted.question.toStdString();
        EXPECT_TRUE(hinted.explanation.contains(u"href=\"" + base + u"/media/1/ref_100001.html\""));
        EXPECT_EQ(hinted.answers.size(), 5);
        // Inline colours are removed from the answer text.
        EXPECT_FALSE(hinted.answers[2].answerText.contains(QStringLiteral("color")));
        // Answer ids in the demo data are the question id times ten plus a position: 100001 gives
        // 1000011 for the first.
        EXPECT_TRUE(hinted.isCorrectAnswer(1000011));
        EXPECT_EQ(hinted.subName, QStringLiteral("Anatomy"));
        EXPECT_EQ(list->at(1).id, questionId(kStep1, 3));
        EXPECT_TRUE(list->at(1).hint.isEmpty());
    }

    // Offline, a block of questions that are all missing is an empty success; online it is the "empty" error.
    const auto none = call(service->getQuestionsForBlock({199998, 199999}, 1, kStep1));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.data->isEmpty());
    goOnline();
    const auto empty = call(service->getQuestionsForBlock({199998, 199999}, 1, kStep1));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error->code, QStringLiteral("empty"));
    EXPECT_EQ(empty.error->message, QStringLiteral("Failed to load questions"));
}

TEST_F(QuizServiceTest, SearchPagesOnlineAndOffline)
{
    // Trimmed, the query is one character long. That is too short to search, so the result is an
    // empty success without a request.
    EXPECT_TRUE(call(service->searchQuestions(0, QStringLiteral(" a "), 1, kStep1)).data->isEmpty());
    EXPECT_EQ(requestsMentioning(QStringLiteral("/api/questions/search")), 0);

    // Every demo stem mentions "presents"; pages hold 30.
    const auto page1 = call(service->searchQuestions(0, QStringLiteral("presents"), 1, kStep1));
    ASSERT_TRUE(page1.ok());
    EXPECT_EQ(page1.data->size(), 30);
    EXPECT_TRUE(page1.data->front().snippet.contains(QStringLiteral("presents")));
    // The second argument of a page is the number of hits to skip, not a page number, so 30 gives
    // the page after the first.
    const auto page2 = call(service->searchQuestions(30, QStringLiteral("presents"), 1, kStep1));
    ASSERT_TRUE(page2.ok());
    ASSERT_EQ(page2.data->size(), 30);
    EXPECT_NE(page2.data->front().id, page1.data->front().id);

    // The query is encoded whole: "+", "&" and non-ASCII reach the service as typed.
    EXPECT_TRUE(call(service->searchQuestions(0, QStringLiteral("a+b&c é"), 1, kStep1)).ok());
    EXPECT_EQ(primary.received().last().query(), QByteArray("step=1&q=a%2Bb%26c%20%C3%A9&limit=30&offset=0"));

    goOffline();
    // Without a download an offline search is an error with its own code, so a caller can tell it
    // from a search that found nothing.
    const auto notDownloaded = call(service->searchQuestions(0, QStringLiteral("presents"), 1, kStep1));
    ASSERT_FALSE(notDownloaded.ok());
    EXPECT_EQ(notDownloaded.error->code, QStringLiteral("offline_not_downloaded"));
    EXPECT_EQ(notDownloaded.error->message, QStringLiteral("You’re offline. Download this bank to search it here."));

    download(kStep1, 1, 1);
    const auto local = call(service->searchQuestions(30, QStringLiteral("  Presents "), 1, kStep1));
    ASSERT_TRUE(local.ok());
    // The recorded call shows what the service passes on: the text trimmed but with its case kept,
    // and the offset unchanged.
    EXPECT_EQ(search.calls, QStringList{QStringLiteral("step1|Presents|30")});
}

TEST_F(QuizServiceTest, OfflineSearchReadsTheStoredStemsInPagesOfThirty)
{
    // The pool, the index and the service are declared in the order in which they depend on each
    // other, so they are destroyed in reverse and nothing uses a pool that is already gone.
    QThreadPool pool;
    // The real index replaces the recording one of the fixture. It gets the database and its key
    // through callbacks, so both are fetched when they are needed.
    OfflineSearchIndex index([this] { return db.get(); },
                             [this] { return OfflineKeyManager::getOrCreateDbKey(&store, db->databasePath()); }, &pool);
    QuizService offline(dependencies(&index));
    download(kStep1, 1, 60);
    goOffline();
    clearLogs();

    const auto ids = [this](std::initializer_list<int> indexes) {
        QList<qint64> list;
        for (int i : indexes)
            list.append(questionId(kStep1, i));
        return list;
    };
    // An error gives an empty list instead of a crash on a missing value, and the comparison then
    // fails with a readable message.
    const auto idsOf = [](const ApiResult<QList<QuestionSearchResult>> &page) {
        QList<qint64> list;
        for (const QuestionSearchResult &hit : page.data.value_or(QList<QuestionSearchResult>{}))
            list.append(hit.id);
        return list;
    };
    QList<qint64> all;
    for (int i = 0; i < 60; ++i)
        all.append(questionId(kStep1, i));

    // Every stored stem says "presents": two full pages in question-id order, then nothing.
    const auto page1 = call(offline.searchQuestions(0, QStringLiteral("  Presents "), 1, kStep1));
    ASSERT_TRUE(page1.ok()) << page1.error->toString().toStdString();
    // 60 questions at 30 a page: hits 0 to 29 here, 30 to 59 on the next page, and offset 60 is
    // past the end, which is an empty success.
    EXPECT_EQ(idsOf(page1), all.mid(0, 30));
    EXPECT_EQ(page1.data->front().title,
              QString::fromStdString(qbank.banks().bankByKey(kStep1)->questions[0]["title"].get<std::string>()));
    // The stem's tags are gone and the excerpt ends 60 characters after the match.
    EXPECT_EQ(page1.data->front().snippet,
              QStringLiteral("A 20-year-old presents with chest pain after starting metoprolol. Which of the fol…"));
    const auto page2 = call(offline.searchQuestions(30, QStringLiteral("presents"), 1, kStep1));
    ASSERT_TRUE(page2.ok());
    EXPECT_EQ(idsOf(page2), all.mid(30, 30));
    const auto page3 = call(offline.searchQuestions(60, QStringLiteral("presents"), 1, kStep1));
    ASSERT_TRUE(page3.ok());
    EXPECT_TRUE(page3.data->isEmpty());

    // Only the stems that hold the text, and an excerpt cut before the match.
    EXPECT_EQ(idsOf(call(offline.searchQuestions(0, QStringLiteral("MECHANISM"), 1, kStep1))),
              ids({0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55}));
    // The offset skips one hit. Question 1 comes first in the result, so the skipped hit was
    // question 0.
    const auto second = call(offline.searchQuestions(1, QStringLiteral("next step"), 1, kStep1));
    ASSERT_TRUE(second.ok());
    ASSERT_FALSE(second.data->isEmpty());
    EXPECT_EQ(second.data->front().id, questionId(kStep1, 1));
    // 60 characters are kept before "next step", which cuts "starting" to "rting". Just the
    // question mark follows the match, so there is no ellipsis at the end.
    EXPECT_EQ(second.data->front().snippet,
              QStringLiteral("…rting metoprolol. Which of the following is the most likely next step?"));

    EXPECT_EQ(requestsMentioning(QStringLiteral("/api/questions/search")), 0);
}

// ---- blocks and answers

TEST_F(QuizServiceTest, OfflineBlockIsDeliveredOnceAndReKeyedWhenTheConnectionReturns)
{
    goOffline();
    const QList<qint64> ids{questionId(kStep1, 0), questionId(kStep1, 1), questionId(kStep1, 2)};
    const auto started = call(service->startBlock(QStringLiteral("Offline block"), ids, kStep1, 77, true, 90.0));
    ASSERT_TRUE(started.ok());
    const QString localId = *started.data;
    // The local id is a random version 4 UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
            .match(localId)
            .hasMatch());
    for (int i = 0; i < 3; ++i) {
        // Follows the numbering of the demo answers, where question 100001 has 1000011 as its
        // first answer.
        const QString chosen = QString::number(ids[i] * 10 + 1);
        ASSERT_TRUE(call(service->submitAnswer(localId, i == 0, ids[i], chosen, kStep1, ids[i] * 10 + 1)).ok());
    }
    ASSERT_TRUE(call(service->completeBlock(localId, 1, 3)).ok());
    done(service->saveTimerCheckpoint(localId, 120));
    // The second checkpoint replaces the first in the queue, so a single block_timer with 150 is
    // left and not one for each save.
    done(service->saveTimerCheckpoint(localId, 150));

    const auto listed = call(service->getBlocks(kStep1));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.data->size(), 1);
    EXPECT_EQ(listed.data->front().id, localId);
    // The count comes from the locally stored answers, as nothing has been delivered yet.
    EXPECT_EQ(listed.data->front().answeredCount, 3);
    EXPECT_TRUE(listed.data->front().completedAt.has_value());
    EXPECT_TRUE(listed.data->front().isExamMode);
    // Offline no delivery run is started and the server has received nothing.
    EXPECT_EQ(syncRuns, 0);
    EXPECT_EQ(routes.applied().size(), 0);

    const auto start = ops("block_start");
    ASSERT_EQ(start.size(), 1u);
    // Compares the text and not the fields, so the order of the first keys is checked as well.
    // Only the beginning is fixed, because the rest is not spelled out here.
    EXPECT_TRUE(QString::fromStdString(payloadOf(start[0]).dump())
                    .startsWith(u"{\"_local_id\":\"" + localId + u"\",\"step\":\"step1\",\"total_questions\":3,"));
    EXPECT_FALSE(payloadOf(start[0]).contains("cd_item_id"));
    EXPECT_EQ(ops("block_timer").size(), 1u);
    EXPECT_EQ(payloadOf(ops("block_timer")[0])["elapsed_seconds"], 150);

    goOnline();
    // Delivers the queue. The start has to go first, since its answer brings the server id that
    // the answers and the completion need.
    run();

    ASSERT_EQ(routes.appliedTo(QStringLiteral("/api/block/start")).size(), 1);
    const Json startBody = routes.appliedTo(QStringLiteral("/api/block/start"))[0].body;
    EXPECT_EQ(startBody["question_ids"], Json::array({ids[0], ids[1], ids[2]}));
    const auto answers = routes.appliedTo(QStringLiteral("/api/block/answer"));
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/complete")).size(), 1);
    EXPECT_EQ(routes.duplicates(), 0);
    // Ids can appear in a body as text or as a number; both are turned into the same text for the
    // comparison.
    const auto idOf = [](const Json &v) {
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
    };
    const QString serverId = idOf(answers[0].body["block_id"]);
    EXPECT_FALSE(serverId.isEmpty());
    for (const auto &a : answers)
        EXPECT_EQ(idOf(a.body["block_id"]), serverId);
    EXPECT_EQ(answers[2].body["question_id"], ids[2]);

    const auto blocks = sql(QStringLiteral("SELECT local_id, server_id FROM local_blocks"));
    ASSERT_EQ(blocks.size(), 1u);
    // The block itself is re-keyed: its local_id is now the server id, so the UUID is no longer a
    // key in the table.
    EXPECT_EQ(blocks[0]["local_id"], serverId.toStdString());
    EXPECT_EQ(blocks[0]["server_id"], serverId.toStdString());
    const auto responses =
        sql(QStringLiteral("SELECT block_local_id, sync_status FROM local_responses ORDER BY question_id"));
    ASSERT_EQ(responses.size(), 3u);
    for (const auto &r : responses) {
        // The answer rows must move together with their block; left under the old id they would no
        // longer belong to any block.
        EXPECT_EQ(r["block_local_id"], serverId.toStdString());
        EXPECT_EQ(r["sync_status"], "synced");
    }
    EXPECT_TRUE(queue().empty());

    // A second run sends nothing again.
    run();
    // The count is still the three of the first run, so delivered operations have left the queue
    // for good.
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/answer")).size(), 3);
}

TEST_F(QuizServiceTest, AnswersToABlockWithALocalCopyGoLocalFirstWhileOnline)
{
    const QList<qint64> ids{questionId(kStep1, 0), questionId(kStep1, 1)};
    const auto started = call(service->startBlock(QStringLiteral("Online"), ids, kStep1));
    ASSERT_TRUE(started.ok());
    const QString blockId = *started.data;
    EXPECT_FALSE(blockId.isEmpty());
    // Starting a block online also stores a copy under the id the server gave. That copy is what
    // sends later answers the local way.
    const auto copy =
        sql(QStringLiteral("SELECT server_id, sync_status FROM local_blocks WHERE local_id = ?"), {blockId});
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0]["sync_status"], "synced");

    ASSERT_TRUE(call(service->submitAnswer(blockId, true, ids[0], QStringLiteral("1"), kStep1)).ok());
    // The answer was stored first, and saving it started one delivery run.
    EXPECT_EQ(syncRuns, 1);
    const auto local =
        sql(QStringLiteral("SELECT sync_status FROM local_responses WHERE block_local_id = ?"), {blockId});
    ASSERT_EQ(local.size(), 1u);
    const auto queued = ops("block_answer");
    // The run may already have delivered the operation when the queue is read, so zero and one are
    // both correct.
    ASSERT_LE(queued.size(), 1u);
    EXPECT_TRUE(waitUntil([this] { return routes.appliedTo(QStringLiteral("/api/block/answer")).size() == 1; }));
    // An empty queue alone is not enough: the run must also have ended before the next step
    // changes the same rows.
    EXPECT_TRUE(waitUntil([this] { return !sync->isBusy() && queue().empty(); }));

    // A checkpoint of a block the service knows is posted; the local copy keeps the time too.
    done(service->saveTimerCheckpoint(blockId, 30));
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/timer")).size(), 1);
    EXPECT_TRUE(ops("block_timer").empty());
    EXPECT_EQ(sql(QStringLiteral("SELECT elapsed_seconds FROM local_blocks WHERE local_id = ?"),
                  {blockId})[0]["elapsed_seconds"],
              30);

    // Answering again replaces the row.
    ASSERT_TRUE(call(service->submitAnswer(blockId, false, ids[0], QStringLiteral("2"), kStep1)).ok());
    EXPECT_TRUE(waitUntil([this] { return !sync->isBusy(); }));
    const auto rows =
        sql(QStringLiteral("SELECT selected_answer FROM local_responses WHERE block_local_id = ?"), {blockId});
    // Answers are keyed by block and question, so the second answer updates the row and does not
    // add one.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["selected_answer"], "2");
}

TEST_F(QuizServiceTest, DirectAnswersToBlocksWithoutALocalCopy)
{
    // The block is known to the server but has no local row, so the answer is posted directly.
    routes.addBlock(QStringLiteral("555"));

    // Delivered: nothing stored.
    ASSERT_TRUE(call(service->submitAnswer(QStringLiteral("555"), true, 11, QStringLiteral("3"), kStep1, 3)).ok());
    ASSERT_EQ(routes.appliedTo(QStringLiteral("/api/block/answer")).size(), 1);
    // Exact text, so the key order counts too. The answer id is there because it was passed in,
    // and it comes last.
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/answer"))[0].body.dump(),
              R"({"block_id":"555","question_id":11,"selected_answer":"3","is_correct":true,"step":"step1",)"
              R"("selected_answer_id":3})");
    EXPECT_TRUE(sql(QStringLiteral("SELECT * FROM local_responses")).empty());

    // Refused with a status: the error, nothing stored.
    const auto refused = call(service->submitAnswer(QStringLiteral("999"), true, 11, QStringLiteral("3"), kStep1));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->statusCode, 404);
    EXPECT_EQ(refused.error->code, QStringLiteral("block_not_found"));
    EXPECT_TRUE(queue().empty());

    // No answer at all: kept locally and queued, reported as given.
    setFault(StudyFault::RefuseConnections);
    ASSERT_TRUE(call(service->submitAnswer(QStringLiteral("555"), false, 12, QStringLiteral("4"), kStep1)).ok());
    ASSERT_TRUE(call(service->completeBlock(QStringLiteral("555"), 1, 2)).ok());
    // Saving starts a delivery attempt in the background, which fails while the fault is set. The
    // rows are read once it is over.
    EXPECT_TRUE(waitUntil([this] { return !sync->isBusy(); }));
    const auto pending = sql(QStringLiteral("SELECT question_id, sync_status FROM local_responses"));
    ASSERT_EQ(pending.size(), 1u);
    // The row must stay pending until the server has taken the answer.
    EXPECT_EQ(pending[0]["sync_status"], "pending");
    EXPECT_EQ(ops("block_answer").size(), 1u);
    EXPECT_EQ(ops("block_complete").size(), 1u);

    setFault(StudyFault::None);
    run();
    // Two in all: the one delivered directly at the start and the one from the queue. The refused
    // answer does not count.
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/answer")).size(), 2);
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/block/complete")).size(), 1);
    EXPECT_TRUE(queue().empty());
}

TEST_F(QuizServiceTest, StartBlockOnlineEdgeCases)
{
    // An answer without a block id gives an empty id and no local copy; nothing is queued either.
    ScriptedAnswer noId;
    noId.body = R"({"ok":true})";
    // The script answers a single request, so it does not affect later starts.
    primary.script("POST", QStringLiteral("/api/block/start"), noId, 1);
    const auto empty = call(service->startBlock(QStringLiteral("x"), {1, 2}, kStep1));
    ASSERT_TRUE(empty.ok()) << empty.error->toString().toStdString();
    // An empty id is a result that is present, not a missing one, and a caller has to check for it
    // before it uses the id.
    ASSERT_TRUE(empty.data.has_value());
    EXPECT_TRUE(empty.data->isEmpty());
    // No error and so no message: a caller that shows why a start failed falls back to its generic text.
    EXPECT_FALSE(empty.error.has_value());
    EXPECT_TRUE(sql(QStringLiteral("SELECT * FROM local_blocks")).empty());
    EXPECT_TRUE(queue().empty());

    // A start that gets no answer is the error; nothing stored or queued.
    setFault(StudyFault::RefuseConnections);
    // While the service counts as connected, a failed start does not turn into a local block,
    // unlike a start made offline.
    const auto failed = call(service->startBlock(QStringLiteral("x"), {1, 2}, kStep1));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error->code, QStringLiteral("network"));
    EXPECT_TRUE(sql(QStringLiteral("SELECT * FROM local_blocks")).empty());
    EXPECT_TRUE(queue().empty());
}

TEST_F(QuizServiceTest, BlockDetailsAndDeletes)
{
    // A mirrored block is found offline by its server id; a pending local answer survives the online mirror.
    qbank.addBlock(
        demoEmail,
        Json{
            {"id", 4242},
            {"step", "step1"},
            {"total_questions", 2},
            {"question_ids", Json::array({5, 6})},
            {"responses",
             Json::array(
                 {Json{{"question_id", 5}, {"selected_answer", "51"}, {"selected_answer_id", 51}, {"is_correct", true}},
                  Json{{"question_id", 6}, {"selected_answer", "61"}, {"is_correct", false}}})}});
    // The local block already exists under its server id, so the mirror updates this row.
    value(db->upsertBlock(Json{{"local_id", "4242"},
                               {"server_id", "4242"},
                               {"step_key", "step1"},
                               {"user_id", ""},
                               {"created_at", "2026-12-01T10:00:00.000"},
                               {"sync_status", "synced"}}));
    // The local answer to question 6 is "62" and still pending, while the server holds "61". The
    // mirror must not overwrite what has yet to be sent.
    value(db->upsertResponse(Json{{"block_local_id", "4242"},
                                  {"question_id", 6},
                                  {"step_key", "step1"},
                                  {"selected_answer", "62"},
                                  {"is_correct", 1},
                                  {"sync_status", "pending"}}));
    const auto online = call(service->getBlockDetail(QStringLiteral("4242")));
    ASSERT_TRUE(online.ok());
    EXPECT_EQ(online.data->questionIds, (QList<qint64>{5, 6}));
    // The detail is returned before its copy is written, so the rows are complete only when the
    // background work has ended.
    ASSERT_TRUE(waitUntil([this] { return service->backgroundWork() == 0; }));
    const auto rows = sql(QStringLiteral("SELECT question_id, selected_answer, sync_status FROM local_responses "
                                         "ORDER BY question_id"));
    ASSERT_EQ(rows.size(), 2u);
    // Question 5 had no local answer, so its row comes from the mirror as synced.
    EXPECT_EQ(rows[0]["sync_status"], "synced");
    EXPECT_EQ(rows[1]["selected_answer"], "62");

    goOffline();
    const auto offline = call(service->getBlockDetail(QStringLiteral("4242")));
    // The same id now finds the mirrored copy, with both answers read from the local table.
    ASSERT_TRUE(offline.ok());
    EXPECT_EQ(offline.data->responses.size(), 2);
    const auto missing = call(service->getBlockDetail(QStringLiteral("nope")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error->message, QStringLiteral("Block not found offline"));

    // Offline deletes: a service-only block cannot go; a block never delivered goes with its operations, unsent.
    const auto serviceOnly = call(service->deleteBlock(QStringLiteral("777")));
    ASSERT_FALSE(serviceOnly.ok());
    EXPECT_EQ(serviceOnly.error->message, QStringLiteral("Cannot delete while offline. Reconnect and try again."));
    const auto started = call(service->startBlock(QStringLiteral("tmp"), {1}, kStep1));
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(call(service->submitAnswer(*started.data, true, 1, QStringLiteral("1"), kStep1)).ok());
    ASSERT_TRUE(call(service->deleteBlock(*started.data)).ok());
    // Deleting has removed the queued start and answer as well. Otherwise a later run would create
    // a block on the server that the user has already deleted.
    EXPECT_TRUE(queue().empty());
    // A delivered block leaves a block_delete with its server id.
    ASSERT_TRUE(call(service->deleteBlock(QStringLiteral("4242"))).ok());
    // The server still has this block, so its deletion must be sent later, although the local row
    // is gone at once.
    const auto deletes = ops("block_delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(payloadOf(deletes[0])["block_id"], "4242");
    EXPECT_TRUE(sql(QStringLiteral("SELECT * FROM local_blocks")).empty());
}

// ---- notes, highlights, favourites, reflections

TEST_F(QuizServiceTest, HighlightsOfflineAndOnlineWithRememberedColours)
{
    goOffline();
    // The colour is given with spaces and a capital letter; it is stored trimmed and in lower
    // case.
    const auto added = call(
        service->addHighlight(QStringLiteral(" Blue "), 5, kStep1, QStringLiteral("text"), QStringLiteral("stem")));
    ASSERT_TRUE(added.ok());
    const auto listed = call(service->getHighlights(5, kStep1));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.data->size(), 1u);
    EXPECT_EQ(listed.data->at(0)["id"], added.data->toStdString());
    EXPECT_EQ(listed.data->at(0)["color"], "blue");
    EXPECT_EQ(ops("highlight_add").size(), 1u);
    ASSERT_TRUE(call(service->deleteHighlight(*added.data)).ok());
    // The highlight disappears from the local list at once, while its deletion waits in the queue.
    EXPECT_TRUE(call(service->getHighlights(5, kStep1)).data->empty());
    EXPECT_EQ(ops("highlight_delete").size(), 1u);

    // Online: a highlight without a colour shows the one remembered for its id, else yellow; orange shows yellow.
    goOnline();
    const auto online =
        call(service->addHighlight(QStringLiteral("pink"), 6, kStep1, QStringLiteral("t"), QStringLiteral("stem")));
    ASSERT_TRUE(online.ok());
    ASSERT_FALSE(online.data->isEmpty());
    // Stored on the server under the returned id but without a colour, so the pink shown below can
    // come only from the colour remembered on this device.
    qbank.addHighlight(demoEmail, Json{{"id", online.data->toLongLong()},
                                       {"question_id", 6},
                                       {"step_key", "step1"},
                                       {"zone", "stem"},
                                       {"selected_text", "t"}});
    qbank.addHighlight(demoEmail, Json{{"id", 1}, {"question_id", 6}, {"step_key", "step1"}, {"color", "orange"}});
    qbank.addHighlight(demoEmail, Json{{"id", 2}, {"question_id", 6}, {"step_key", "step1"}, {"color", ""}});
    const auto shown = call(service->getHighlights(6, kStep1));
    ASSERT_TRUE(shown.ok());
    ASSERT_EQ(shown.data->size(), 3u);
    EXPECT_EQ(shown.data->at(0)["color"], "pink");
    EXPECT_EQ(shown.data->at(1)["color"], "yellow");
    EXPECT_EQ(shown.data->at(2)["color"], "yellow");

    // Overlapping remembers keep every entry.
    auto a = service->addHighlight(QStringLiteral("green"), 7, kStep1, QStringLiteral("a"), QStringLiteral("stem"));
    auto b = service->addHighlight(QStringLiteral("blue"), 7, kStep1, QStringLiteral("b"), QStringLiteral("stem"));
    const auto ra = call(std::move(a));
    const auto rb = call(std::move(b));
    const auto cache =
        Json::parse(done(store.read(QString::fromLatin1(QuizService::kHighlightColorsKey))).text().toStdString());
    EXPECT_EQ(cache[ra.data->toStdString()], "green");
    EXPECT_EQ(cache[rb.data->toStdString()], "blue");
    // The offline highlight was deleted above, but its remembered colour stays in the map.
    EXPECT_EQ(cache[added.data->toStdString()], "blue");

    // Deleting one the service no longer has is what was asked for.
    ScriptedAnswer gone;
    gone.status = 404;
    gone.body = R"({"error":"not_found"})";
    primary.script("DELETE", QStringLiteral("/api/highlight/31"), gone);
    // A 404 means that the highlight is already gone, which is the state the caller wanted, so the
    // call succeeds.
    EXPECT_TRUE(call(service->deleteHighlight(QStringLiteral("31"))).ok());
    gone.status = 403;
    primary.script("DELETE", QStringLiteral("/api/highlight/32"), gone);
    // Any other refusal is passed on: with a 403 the highlight still exists.
    EXPECT_EQ(call(service->deleteHighlight(QStringLiteral("32"))).error->statusCode, 403);
}

TEST_F(QuizServiceTest, FavouritesNotesAndReflections)
{
    goOffline();
    EXPECT_TRUE(*call(service->toggleFavorite(9, kStep1)).data);
    EXPECT_FALSE(*call(service->toggleFavorite(9, kStep1)).data);
    // Two toggles give two operations, and each carries the state it led to instead of a bare
    // "switch", so its meaning does not depend on what the server holds.
    const auto toggles = ops("fav_toggle");
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(payloadOf(toggles[0])["favorited"], true);
    EXPECT_EQ(payloadOf(toggles[1])["favorited"], false);
    EXPECT_TRUE(done(service->favoriteIds(kStep1)).isEmpty());

    ASSERT_TRUE(call(service->saveNote(9, kStep1, QStringLiteral("offline note"))).ok());
    EXPECT_EQ(*call(service->getNote(9, kStep1)).data, QStringLiteral("offline note"));
    EXPECT_TRUE(QString::fromStdString(payloadOf(ops("note_save")[0]).dump())
                    .startsWith(QStringLiteral(R"({"question_id":9,"step":"step1","note":"offline note",)")));

    ASSERT_TRUE(call(service->submitReflection(9, QStringLiteral("misread"), kStep1)).ok());
    const auto reflection = ops("reflection");
    ASSERT_EQ(reflection.size(), 1u);
    // This operation carries the question id as text, while the note above carries it as a number.
    EXPECT_EQ(payloadOf(reflection[0])["question_id"], "9");

    goOnline();
    // Online reflections are "synced" only once the service has them; without an answer they are queued.
    ASSERT_TRUE(call(service->submitReflection(10, QStringLiteral("self_doubt"), kStep1)).ok());
    EXPECT_EQ(sql(QStringLiteral("SELECT sync_status FROM local_reflections WHERE question_id = 10"))[0]["sync_status"],
              "synced");
    setFault(StudyFault::RefuseConnections);
    ASSERT_TRUE(call(service->submitReflection(11, QStringLiteral("memory_lapse"), kStep1)).ok());
    EXPECT_EQ(sql(QStringLiteral("SELECT sync_status FROM local_reflections WHERE question_id = 11"))[0]["sync_status"],
              "pending");
    // The offline one and the unanswered one. The reflection for question 10 was delivered
    // directly and adds nothing to the queue.
    EXPECT_EQ(ops("reflection").size(), 2u);
    ASSERT_TRUE(call(service->saveNote(11, kStep1, QStringLiteral("kept"))).ok());
    // A note that gets no answer is queued like one written offline, and the call still reports
    // success.
    EXPECT_EQ(ops("note_save").size(), 2u);
    EXPECT_EQ(*call(service->getNote(11, kStep1)).data, QString()); // reads never fail
    setFault(StudyFault::None);

    // Online favourites: the service decides and the local row follows as synced.
    EXPECT_TRUE(*call(service->toggleFavorite(12, kStep1)).data == false); // the answer has no "favorited"
    EXPECT_EQ(sql(QStringLiteral(
                  "SELECT is_favorited, sync_status FROM local_favorites WHERE question_id = 12"))[0]["sync_status"],
              "synced");
    qbank.addFavorite(demoEmail, kStep1, 21);
    qbank.addFavorite(demoEmail, kStep2, 22);
    // The server holds a favourite in each of two banks; the ids are filtered by bank, while
    // getAllFavs() below returns both.
    EXPECT_EQ(done(service->favoriteIds(kStep1)), (QSet<qint64>{21}));
    EXPECT_EQ(*call(service->getFavIds(kStep2)).data, (QList<qint64>{22}));
    EXPECT_EQ(done(service->getAllFavs()).size(), 2u);
    qbank.setNote(demoEmail, kStep1, 21, QStringLiteral("server note"));
    EXPECT_EQ(*call(service->getNote(21, kStep1)).data, QStringLiteral("server note"));
    EXPECT_EQ(done(service->getAllNotes()).size(), 1u);
    const Json all = done(service->getAllHighlights());
    EXPECT_TRUE(all["mcq"].is_array() && all["books"].is_array());
}

TEST_F(QuizServiceTest, AReflectionTheServiceRefusesLeavesTheLocalRowAsItWasAndOneItCannotTakeNowIsQueued)
{
    // The part of a row that the cases compare. The defaulted operator also makes two optional
    // rows comparable, which the check for a restored row uses.
    struct Row {
        std::string reason;
        std::string status;
        bool operator==(const Row &) const = default;
    };
    struct Case {
        const char *name;
        std::optional<Row> before; // the local row before the call
        int status;                // the service's answer; 0: the request gets no answer
        bool ok;                   // the call's result
        std::optional<Row> after;
        size_t queued; // reflection operations queued by the call
    };
    // The 4xx answers are final: the call fails and the earlier row, or its absence, is restored.
    // A 503 or a lost answer may pass, so the call succeeds, the new reason is stored as pending
    // and one operation is queued. Only a 200 makes the row synced.
    const Case cases[] = {
        {"422 on a new reflection", std::nullopt, 422, false, std::nullopt, 0},
        {"400 over a delivered one", Row{"misread", "synced"}, 400, false, Row{"misread", "synced"}, 0},
        {"422 over one still waiting", Row{"misread", "pending"}, 422, false, Row{"misread", "pending"}, 0},
        {"403", std::nullopt, 403, false, std::nullopt, 0},
        {"503: queued", std::nullopt, 503, true, Row{"self_doubt", "pending"}, 1},
        {"503 over a delivered one: queued", Row{"misread", "synced"}, 503, true, Row{"self_doubt", "pending"}, 1},
        {"no answer: queued", std::nullopt, 0, true, Row{"self_doubt", "pending"}, 1},
        {"200", Row{"misread", "pending"}, 200, true, Row{"self_doubt", "synced"}, 0},
    };
    goOnline();
    qint64 questionId = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new question per case, from 301 on, keeps the rows of earlier cases out of the result.
        ++questionId;
        const QString select = QStringLiteral("SELECT reason_code, updated_at, sync_status FROM local_reflections "
                                              "WHERE step_key = 'step1' AND question_id = ?");
        std::string updatedBefore;
        if (c.before) {
            value(db->upsertReflection(kStep1, questionId, QString::fromStdString(c.before->reason),
                                       QString::fromStdString(c.before->status)));
            // The time is noted because restoring just the reason and status would leave a changed
            // time unnoticed.
            updatedBefore = sql(select, {questionId}).at(0)["updated_at"].get<std::string>();
        }
        if (c.status == 0) {
            setFault(StudyFault::CloseAfterRequest);
        } else {
            // The body is the same in each case, even for the 200, so the status alone decides the
            // outcome.
            const ScriptedAnswer answer{c.status, {}, R"({"error":"invalid_reason"})"};
            primary.script("POST", QStringLiteral("/api/reflection"), answer, 1);
            fallback.script("POST", QStringLiteral("/api/reflection"), answer, 1);
        }
        // The queue keeps the operations of earlier cases, so the check below uses the difference.
        const size_t opsBefore = ops("reflection").size();

        const auto result = call(service->submitReflection(questionId, QStringLiteral("self_doubt"), kStep1));

        // The fault and the scripts are removed at once, so a script this case has not used cannot
        // answer the next one.
        setFault(StudyFault::None);
        primary.clearScripts();
        fallback.clearScripts();
        EXPECT_EQ(result.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.error->statusCode, c.status);
        }
        const auto rows = sql(select, {questionId});
        // A refused first reflection must leave no row at all, not an empty or pending one.
        ASSERT_EQ(rows.size(), c.after ? 1u : 0u);
        if (c.after) {
            EXPECT_EQ((Row{rows[0]["reason_code"].get<std::string>(), rows[0]["sync_status"].get<std::string>()}),
                      *c.after);
            // A row put back is the row as it was, its time included.
            if (c.after == c.before) {
                EXPECT_EQ(rows[0]["updated_at"], updatedBefore);
            }
        }
        EXPECT_EQ(ops("reflection").size() - opsBefore, c.queued);
    }
}

TEST_F(QuizServiceTest, ListedBlocksRefreshTheMirrorOfDownloadedBanks)
{
    qbank.addDemoUserData(demoEmail);
    // Records the bank as present on this device, which is what makes listing its blocks refresh
    // the local copy.
    value(
        db->upsertBankState(Json{{"step_key", "step1"}, {"step_int", 1}, {"bank_name", "Step 1"}, {"phase1_done", 1}}));
    const auto listed = call(service->getBlocks(kStep1));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.data->size(), 1);
    EXPECT_EQ(listed.data->front().id, QStringLiteral("1001"));
    // The list is returned first and mirrored afterwards, so the tables are read once that work is
    // done.
    ASSERT_TRUE(waitUntil([this] { return service->backgroundWork() == 0; }));
    EXPECT_EQ(sql(QStringLiteral("SELECT local_id FROM local_blocks WHERE server_id = '1001'")).size(), 1u);
    // Listing brings over more than the block itself: its three answers and the bank's note are
    // stored too.
    EXPECT_EQ(sql(QStringLiteral("SELECT * FROM local_responses WHERE block_local_id = '1001'")).size(), 3u);
    EXPECT_EQ(sql(QStringLiteral("SELECT * FROM local_notes WHERE step_key = 'step1'")).size(), 1u);

    // The repository forwards to the same service.
    QuizRepositoryImpl repository(*service);
    goOffline();
    const auto local = call(repository.getBlocks(kStep1));
    ASSERT_TRUE(local.ok());
    ASSERT_EQ(local.data->size(), 1);
    // The count now comes from the mirrored answers, so a block that was only listed online keeps
    // its progress offline.
    EXPECT_EQ(local.data->front().answeredCount, 3);
    EXPECT_TRUE(done(repository.isOffline(1)));
}
} // namespace
