#include "features/qbank/presentation/block_history_screen_state.h"

#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "features/qbank/data/block_filter_store.h"
#include "features/qbank/data/repositories/quiz_repository_impl.h"
#include "features/qbank/presentation/quiz_route.h"

#include "support/quiz_service_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// Opening blocks from the history against the local study service over TLS and a real SQLCipher file.
class BlockHistoryOpenTest : public QuizServiceFixture {
protected:
    void SetUp() override
    {
        QFile::remove(BlockFilterStore::_file());
        QuizServiceFixture::SetUp();
        if (HasFatalFailure())
            return;
        repository = std::make_unique<QuizRepositoryImpl>(*service);
        navigator.registerScreen(u"BlockHistoryScreen"_s, QUrl(u"qrc:/History.qml"_s));
        navigator.registerScreen(u"QuizScreen"_s, QUrl(u"qrc:/Quiz.qml"_s));
        navigator.registerScreen(quizRouteName(), quizRouteUrl());
        navigator.replaceAll(u"BlockHistoryScreen"_s);
    }

    void TearDown() override
    {
        if (state) {
            EXPECT_TRUE(waitUntil([&] { return state->runningCount() == 0; }));
        }
        state.reset();
        QuizServiceFixture::TearDown();
        QFile::remove(BlockFilterStore::_file());
    }

    // A block of the demo account in step1 over the bank's first questions; answered[i] answers question i with
    // its first option.
    void addBlock(qint64 id, int questions, QList<int> answered, Json extra = Json::object())
    {
        Json ids = Json::array();
        Json responses = Json::array();
        for (int i = 0; i < questions; ++i)
            ids.push_back(questionId(kStep1, i));
        for (int i : answered)
            responses.push_back(Json{{"question_id", questionId(kStep1, i)},
                                     {"selected_answer", "A"},
                                     {"selected_answer_id", 100 + i},
                                     {"is_correct", true}});
        Json block{{"id", id},
                   {"step", "step1"},
                   {"total_questions", questions},
                   {"correct_count", nullptr},
                   {"completed_at", nullptr},
                   {"created_at", "2026-03-05T14:07:09Z"},
                   {"answered_count", answered.size()},
                   {"has_question_ids", true},
                   {"label", "Block " + std::to_string(id)},
                   {"is_exam_mode", false},
                   {"sec_per_question", nullptr},
                   {"elapsed_seconds", 0},
                   {"test_uuid", nullptr},
                   {"question_ids", ids},
                   {"responses", responses}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            block[it.key()] = it.value();
        qbank.addBlock(StudyRig::demoEmail, std::move(block));
    }

    // The history of step1, loaded.
    BlockHistoryScreenState &loaded()
    {
        AppServices services;
        services.dialogs = &dialogs;
        services.snackbars = &snackbars;
        services.navigator = &navigator;
        services.connectivity = &connectivity;
        services.quiz = Lazy<QuizRepository>([this] { return static_cast<QuizRepository *>(repository.get()); });
        state = std::make_unique<BlockHistoryScreenState>(services);
        state->setArguments({{u"bank"_s, QVariantMap{{u"step"_s, 1}, {u"key"_s, u"step1"_s}, {u"name"_s, u"Step 1"_s}}},
                             {u"initialTab"_s, 0}});
        state->start();
        EXPECT_TRUE(
            waitUntil([&] { return state->runningCount() == 0 && state->hasData(); }, std::chrono::seconds(30)));
        return *state;
    }

    // Opens the block and waits for the snackbar's text.
    QString failureOf(BlockHistoryScreenState &s, const QString &blockId)
    {
        snackbars.hide();
        s.openBlock(blockId);
        EXPECT_TRUE(
            waitUntil([&] { return !snackbars.text().isEmpty() && s.runningCount() == 0; }, std::chrono::seconds(30)));
        return snackbars.text();
    }

    QVariantMap quizArguments() const
    {
        return navigator.routes().constLast().properties.value(u"screenProperties"_s).toMap();
    }

    std::unique_ptr<QuizRepositoryImpl> repository;
    DialogHost dialogs;
    SnackbarHost snackbars;
    Navigator navigator{&dialogs};
    std::unique_ptr<BlockHistoryScreenState> state;
};

TEST_F(BlockHistoryOpenTest, ABlockWithoutQuestionIdsTellsWhyByConnectivityAndAsksNothing)
{
    addBlock(31, 3, {}, Json{{"has_question_ids", false}});
    BlockHistoryScreenState &s = loaded();
    ASSERT_EQ(s.ongoingList().rows().size(), 1);
    clearLogs();
    EXPECT_EQ(failureOf(s, u"31"_s), BlockHistoryScreenState::unopenable);
    goOffline();
    EXPECT_EQ(failureOf(s, u"31"_s), BlockHistoryScreenState::offlineUnopenable);
    EXPECT_EQ(requestsMentioning(u"/detail"_s), 0);
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(navigator.routes().size(), 1);
}

TEST_F(BlockHistoryOpenTest, AFailingOrEmptyDetailEndsWithItsMessageAndNoDialogLeft)
{
    addBlock(32, 3, {0});
    addBlock(33, 0, {});
    BlockHistoryScreenState &s = loaded();
    ASSERT_EQ(s.ongoingList().rows().size(), 2);
    const ScriptedAnswer broken{500, {}, R"({"error": "database unavailable"})"};
    primary.script("GET", u"/api/block/32/detail"_s, broken);
    fallback.script("GET", u"/api/block/32/detail"_s, broken);
    // The service's own message follows the prefix.
    EXPECT_EQ(failureOf(s, u"32"_s), u"Failed to load block: database unavailable"_s);
    EXPECT_EQ(dialogs.count(), 0);

    EXPECT_EQ(failureOf(s, u"33"_s), BlockHistoryScreenState::noQuestions);
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(navigator.routes().size(), 1);
    EXPECT_EQ(s.ongoingList().rows().size(), 2); // the list stays as it was
}

TEST_F(BlockHistoryOpenTest, ATimedBlockResumesAtItsFirstUnansweredQuestionAndTheListReloadsAfterThePop)
{
    addBlock(34, 4, {0, 1}, Json{{"is_exam_mode", true}, {"sec_per_question", 72}, {"elapsed_seconds", 500}});
    ASSERT_TRUE(waitFor(BlockFilterStore::save(u"34"_s, u"Anatomy"_s, u""_s)));
    BlockHistoryScreenState &s = loaded();
    ASSERT_EQ(s.ongoingList().rows().size(), 1);
    clearLogs();
    s.openBlock(u"34"_s);
    ASSERT_TRUE(waitUntil([this] { return navigator.routes().size() == 2; }, std::chrono::seconds(30)))
        << snackbars.text().toStdString();
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(requestsMentioning(u"/api/block/34/detail"_s), 1);

    const QVariantMap a = quizArguments();
    EXPECT_EQ(a.value(u"blockId"_s).toString(), u"34"_s);
    QVariantList ids;
    for (int i = 0; i < 4; ++i)
        ids.append(questionId(kStep1, i));
    EXPECT_EQ(a.value(u"questionIds"_s).toList(), ids);
    EXPECT_EQ(a.value(u"mode"_s).toString(), u"timed"_s);
    EXPECT_EQ(a.value(u"secPerQ"_s).toDouble(), 72.0);
    EXPECT_EQ(a.value(u"elapsedSeconds"_s).toInt(), 500);
    EXPECT_FALSE(a.value(u"revealAnswers"_s).toBool());
    EXPECT_EQ(a.value(u"startIndex"_s).toInt(), 2);
    EXPECT_FALSE(a.value(u"completed"_s).toBool());
    EXPECT_EQ(a.value(u"subjects"_s).toString(), u"Anatomy"_s);
    EXPECT_EQ(a.value(u"initialCorrectCount"_s).toInt(), 2);
    EXPECT_TRUE(a.value(u"initialRevealed"_s).toList().isEmpty()); // timed without reveal
    const QVariantMap answers = a.value(u"initialAnswers"_s).toMap();
    EXPECT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.value(QString::number(questionId(kStep1, 1))).toInt(), 101);
    // The start question came with the arguments.
    EXPECT_TRUE(a.value(u"prefetched"_s).isValid());
    EXPECT_EQ(requestsMentioning(u"/api/blocks"_s), 0);

    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return requestsMentioning(u"/api/blocks"_s) == 1 && s.runningCount() == 0; },
                          std::chrono::seconds(30)));
    EXPECT_EQ(s.ongoingList().rows().size(), 1);
    EXPECT_EQ(dialogs.count(), 0);
}

TEST_F(BlockHistoryOpenTest, ACompletedBlockOpensForReviewAtTheStart)
{
    addBlock(35, 3, {0, 1, 2}, Json{{"completed_at", "2026-03-05T15:00:00Z"}, {"correct_count", 3}});
    BlockHistoryScreenState &s = loaded();
    ASSERT_EQ(s.completedList().rows().size(), 1);
    s.openBlock(u"35"_s);
    ASSERT_TRUE(waitUntil([this] { return navigator.routes().size() == 2; }, std::chrono::seconds(30)))
        << snackbars.text().toStdString();
    const QVariantMap a = quizArguments();
    EXPECT_EQ(a.value(u"mode"_s).toString(), u"tutor"_s);
    EXPECT_TRUE(a.value(u"completed"_s).toBool());
    EXPECT_EQ(a.value(u"startIndex"_s).toInt(), 0);
    EXPECT_FALSE(a.value(u"secPerQ"_s).isValid());
    EXPECT_EQ(a.value(u"initialRevealed"_s).toList().size(), 3);
    navigator.pop();
}

} // namespace
