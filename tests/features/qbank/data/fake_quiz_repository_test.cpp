#include "support/fake_quiz_repository.h"

#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace {
QCoro::Task<ApiResult<QString>> startAndFlag(FakeQuizRepository *repository, bool *flag)
{
    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    QList<qint64> ids{1, 2};
    const QString label = QStringLiteral("L");
    const QString stepKey = QStringLiteral("step1");
    auto result = co_await repository->startBlock(label, std::move(ids), stepKey, std::nullopt, false, std::nullopt);
    *flag = true;
    co_return result;
}

// Screens are tested against the fake, so it must behave like the real one in time: nothing arrives synchronously.
TEST(FakeQuizRepositoryTest, AnswersOnTheNextTurnWithWhatTheTestSet)
{
    FakeQuizRepository repository;
    repository.startBlockResult = [] { return ApiResult<QString>::success(QStringLiteral("b-1")); };

    bool finished = false;
    auto task = startAndFlag(&repository, &finished);
    EXPECT_FALSE(finished);
    const auto started = waitFor(std::move(task));
    ASSERT_TRUE(started && started->ok());
    EXPECT_EQ(*started->data, QStringLiteral("b-1"));

    const auto unscripted = waitFor(repository.getBlocks(QStringLiteral("step1")));
    ASSERT_TRUE(unscripted);
    EXPECT_FALSE(unscripted->ok());
    EXPECT_EQ(repository.calls, (QStringList{QStringLiteral("startBlock"), QStringLiteral("getBlocks")}));
}
} // namespace

namespace {
// The fakes' one shape: each call is recorded with its arguments before the answer, which comes on a later turn.
TEST(FakeQuizRepositoryTest, RecordsEachCallWithItsArgumentsBeforeItAnswers)
{
    FakeQuizRepository repository;
    const QString stepKey = QStringLiteral("step1");
    auto task = repository.getQuestion(42, 1, stepKey);
    ASSERT_EQ(repository.received.size(), 1);
    EXPECT_EQ(repository.received[0].method, QStringLiteral("getQuestion"));
    EXPECT_EQ(repository.received[0].arguments, (QVariantList{qint64(42), qint64(1), stepKey}));
    const auto unscripted = waitFor(std::move(task));
    ASSERT_TRUE(unscripted);
    EXPECT_FALSE(unscripted->ok());
    EXPECT_EQ(unscripted->error->message, QStringLiteral("not scripted"));

    const auto ids = waitFor(repository.getQuestionIds(std::nullopt, 2, QStringLiteral("easy"), std::nullopt,
                                                       QList<qint64>{3, 4}, std::nullopt));
    ASSERT_TRUE(ids);
    const QList<FakeCall> asked = repository.callsOf("getQuestionIds");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].arguments, (QVariantList{QVariant(), qint64(2), QStringLiteral("easy"), QVariant(),
                                                QVariant::fromValue(QList<qint64>{3, 4}), QVariant()}));
    EXPECT_EQ(repository.count("getQuestion"), 1);
}
} // namespace
