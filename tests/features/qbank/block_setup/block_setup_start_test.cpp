#include "features/qbank/presentation/block_setup/block_setup_screen_state.h"

#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "features/qbank/data/block_filter_store.h"
#include "features/qbank/data/block_setup_prefs.h"
#include "features/qbank/data/repositories/quiz_repository_impl.h"
#include "features/qbank/presentation/quiz_route.h"

#include "support/quiz_service_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// Starting blocks from the setup screen against the local study service over TLS and a real SQLCipher file.
class BlockSetupStartTest : public QuizServiceFixture {
protected:
    void SetUp() override
    {
        QuizServiceFixture::SetUp();
        if (HasFatalFailure())
            return;
        repository = std::make_unique<QuizRepositoryImpl>(*service);
        navigator.registerScreen(u"MainShell"_s, QUrl(u"qrc:/Shell.qml"_s));
        navigator.registerScreen(u"QuizScreen"_s, QUrl(u"qrc:/Quiz.qml"_s));
        navigator.registerScreen(quizRouteName(), quizRouteUrl());
        navigator.replaceAll(u"MainShell"_s);
    }

    std::unique_ptr<BlockSetupScreenState> make()
    {
        AppServices services;
        services.dialogs = &dialogs;
        services.snackbars = &snackbars;
        services.navigator = &navigator;
        services.quiz = Lazy<QuizRepository>([this] { return static_cast<QuizRepository *>(repository.get()); });
        auto state = std::make_unique<BlockSetupScreenState>(services, QBankModel{1, kStep1, u"Step 1"_s, 60});
        state->setMetaLoader([this](qint64) -> QCoro::Task<ApiResult<BlockSetupMeta>> {
            ++metaLoads;
            BlockSetupMeta meta;
            meta.total = 60;
            meta.subjects = {{1, u"Anatomy"_s, 10}, {2, u"Physiology"_s, 10}};
            meta.systems = {{1, u"Cardiology (Adult)"_s, 8}};
            co_return ApiResult<BlockSetupMeta>::success(meta);
        });
        return state;
    }

    QVariantMap quizArguments() const
    {
        return navigator.routes().constLast().properties.value(u"screenProperties"_s).toMap();
    }

    std::unique_ptr<QuizRepositoryImpl> repository;
    DialogHost dialogs;
    SnackbarHost snackbars;
    Navigator navigator{&dialogs};
    int metaLoads = 0;
};

TEST_F(BlockSetupStartTest, OnlineTimedBlockIsStartedStoredAndOpened)
{
    auto state = make();
    ASSERT_TRUE(waitFor(state->loadMeta()));
    state->setTestMode(u"Timed"_s);
    state->setSecondsPerQuestion(45.5);
    state->setNumQuestions(12);
    auto run = state->runStartQuiz();
    ASSERT_TRUE(waitUntil([this] { return navigator.routes().size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(dialogs.count(), 0);

    const QVariantMap arguments = quizArguments();
    const QString blockId = arguments.value(u"blockId"_s).toString();
    EXPECT_FALSE(blockId.isEmpty());
    EXPECT_EQ(arguments.value(u"mode"_s).toString(), u"timed");
    EXPECT_EQ(arguments.value(u"secPerQ"_s).toDouble(), 45.5);
    EXPECT_EQ(arguments.value(u"revealAnswers"_s).toBool(), false);
    EXPECT_EQ(arguments.value(u"subjects"_s).toString(), QString());
    EXPECT_EQ(arguments.value(u"qids"_s).toString(), QString());
    EXPECT_EQ(arguments.value(u"startIndex"_s).toInt(), 0);
    EXPECT_EQ(arguments.value(u"completed"_s).toBool(), false);
    const QVariantList ids = arguments.value(u"questionIds"_s).toList();
    EXPECT_GE(ids.size(), 1);
    EXPECT_LE(ids.size(), 12);

    const auto blocks = call(service->getBlocks(kStep1));
    ASSERT_TRUE(blocks.ok());
    ASSERT_FALSE(blocks.data->isEmpty());
    EXPECT_EQ(blocks.data->front().id, blockId);
    EXPECT_TRUE(blocks.data->front().isExamMode);
    EXPECT_EQ(blocks.data->front().secPerQuestion, std::optional<double>(45.5));

    // The labels, the timer and the choices (full id lists, also with everything chosen) reach their files.
    ASSERT_TRUE(waitUntil([&] {
        const auto timers = *waitFor(BlockFilterStore::loadAllTimers());
        return timers.contains(blockId) && timers.value(blockId).secPerQ == 45.5;
    }));
    ASSERT_TRUE(waitUntil([] { return waitFor(BlockSetupPrefs::load(kStep1))->has_value(); }));
    const Json saved = **waitFor(BlockSetupPrefs::load(kStep1));
    EXPECT_EQ(saved["subjectIds"], Json::array({1, 2}));
    EXPECT_EQ(saved["systemIds"], Json::array({1}));
    EXPECT_EQ(saved["testMode"], "Timed");
    EXPECT_EQ(saved["secondsPerQuestion"], 45.5);

    navigator.pop();
    ASSERT_TRUE(waitFor(std::move(run)));
    ASSERT_TRUE(waitUntil([this] { return metaLoads == 2; }));
    ASSERT_TRUE(waitUntil([&] { return state->metaLoaded() && !state->loading(); }));
    EXPECT_EQ(state->testMode(), u"Timed");
    EXPECT_EQ(state->secondsPerQuestion(), 45.5);
}

TEST_F(BlockSetupStartTest, OfflineBlockGetsALocalIdAndOneQueuedStart)
{
    download(kStep1, 1, 60);
    goOffline();
    auto state = make();
    ASSERT_TRUE(waitFor(state->loadMeta()));
    state->setNumQuestions(5);
    auto run = state->runStartQuiz();
    ASSERT_TRUE(waitUntil([this] { return navigator.routes().size() == 2; }, std::chrono::seconds(30)))
        << snackbars.text().toStdString();
    const QString blockId = quizArguments().value(u"blockId"_s).toString();
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s)
                    .match(blockId)
                    .hasMatch())
        << blockId.toStdString();
    EXPECT_EQ(ops("block_start").size(), 1u);
    EXPECT_EQ(quizArguments().value(u"mode"_s).toString(), u"tutor");
    EXPECT_FALSE(quizArguments().value(u"secPerQ"_s).isValid());
    navigator.pop();
    ASSERT_TRUE(waitFor(std::move(run)));
}

// More favourites than SQLite takes values in one statement still count right offline.
TEST_F(BlockSetupStartTest, OfflineIdFilterOfTwelveHundredIdsCountsRight)
{
    download(kStep1, 1, 60);
    goOffline();
    QList<qint64> ids;
    for (int i = 0; i < 60; ++i)
        ids.append(questionId(kStep1, i));
    for (qint64 absent = 900000; ids.size() < 1200; ++absent)
        ids.append(absent);
    // Through the id filter alone: the path the favourites take after their list.
    QuizRepository *quiz = repository.get();
    const auto answer = call(quiz->getQuestionIds(ids, 1));
    ASSERT_TRUE(answer.ok()) << answer.error->message.toStdString();
    EXPECT_EQ(answer.data->size(), 60);
}

} // namespace
