/*
 * Checks how the quiz cache is filled before a quiz opens, using a fake repository that records
 * the ids it was asked for. The prefetch asks for one question, the one at the start index, and
 * turns to the block loader with that same id if the answer fails or has nothing to show. What can
 * be rendered ends up in a map from question id to question; the rest is dropped, so an empty map
 * is the outcome when both ways give nothing. Each test sets the fake's result functions first,
 * then runs the coroutine to its end through one helper.
 */
#include "features/qbank/presentation/quiz_route.h"

#include "support/fake_quiz_repository.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace {
// Sets only the id and the text; with no answers, such a question counts as renderable through its
// text alone.
QuizQuestion question(qint64 id, const QString &stem)
{
    QuizQuestion q;
    q.id = id;
    q.question = stem;
    return q;
}

// The text is three spaces and not an empty string, so the tests also require that whitespace does
// not count as text.
QuizQuestion blank(qint64 id)
{
    return question(id, QStringLiteral("   "));
}

// Has the shape of a result function, so it can be assigned to getQuestionResult directly.
ApiResult<QuizQuestion> failedQuestion()
{
    return ApiResult<QuizQuestion>::failure(
        ApiError{0, QStringLiteral("Offline — question not downloaded"), QStringLiteral("network"), {}});
}

// Runs the prefetch to completion and returns its map. If the wait yields no value the test is
// marked as failed and an empty map is returned, so callers need no check of their own. The block
// and step arguments are the same for every test here, since only ids and start index vary.
QMap<qint64, QuizQuestion> prefetch(FakeQuizRepository &repository, QList<qint64> ids, qsizetype startIndex = 0)
{
    auto result = waitFor(prefetchQuizCache(std::move(ids), &repository, 2, QStringLiteral("step2"), startIndex));
    EXPECT_TRUE(result.has_value());
    return result.value_or(QMap<qint64, QuizQuestion>{});
}

struct StartCase {
    const char *name;
    qsizetype startIndex;
    // The id expected both in the request and as the only key of the map.
    qint64 asked;
};

class PrefetchStartTest : public ::testing::TestWithParam<StartCase> {};

// Only the start question is asked for, with an index outside the list pulled back to its nearest end.
TEST_P(PrefetchStartTest, AsksOnlyTheStartQuestion)
{
    FakeQuizRepository repository;
    // Answers with the id just asked for, so the map's key shows which question was fetched. It
    // relies on the fake recording the id before it calls this function.
    repository.getQuestionResult = [&repository] {
        return ApiResult<QuizQuestion>::success(
            question(repository.questionIdsAsked.constLast(), QStringLiteral("Stem")));
    };

    const auto cache = prefetch(repository, {11, 12, 13}, GetParam().startIndex);

    // With ids 11, 12 and 13, index 7 is pulled back to 2 and asks for 13, index -2 becomes 0 and
    // asks for 11, and index 1 stays and asks for 12.
    EXPECT_EQ(repository.questionIdsAsked, QList<qint64>{GetParam().asked});
    EXPECT_TRUE(repository.blockIdsAsked.isEmpty());
    EXPECT_EQ(cache.keys(), QList<qint64>{GetParam().asked});
}

// The names use underscores because GoogleTest allows only letters, digits and underscores in a
// parameter's name.
INSTANTIATE_TEST_SUITE_P(Indexes, PrefetchStartTest,
                         ::testing::Values(StartCase{"Past_the_end", 7, 13}, StartCase{"Negative", -2, 11},
                                           StartCase{"Inside", 1, 12}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PrefetchQuizCacheTest, EmptyIdsGiveAnEmptyMapWithoutAsking)
{
    FakeQuizRepository repository;
    EXPECT_TRUE(prefetch(repository, {}).isEmpty());
    // With no ids there is no start question to clamp to, so neither loader may be called.
    EXPECT_TRUE(repository.calls.isEmpty());
}

// A question with neither text nor answers sends the prefetch to the block loader, once, for the same id; of what
// it gives, only the renderable questions are kept.
TEST(PrefetchQuizCacheTest, UnrenderableQuestionFallsBackToTheBlockLoader)
{
    FakeQuizRepository repository;
    repository.getQuestionResult = [] { return ApiResult<QuizQuestion>::success(blank(12)); };
    repository.getQuestionsForBlockResult = [] {
        return ApiResult<QList<QuizQuestion>>::success({question(12, QStringLiteral("<p>Stem</p>")), blank(30)});
    };

    const auto cache = prefetch(repository, {11, 12}, 1);

    // One block request holding only 12, the id at index 1, and not the whole list of 11 and 12.
    EXPECT_EQ(repository.blockIdsAsked, QList<QList<qint64>>{{12}});
    // Question 30 came back blank and is missing. The assertion stops the test here, as
    // QMap::value would return a default question for an absent key.
    ASSERT_EQ(cache.keys(), QList<qint64>{12});
    EXPECT_EQ(cache.value(12).question, QStringLiteral("<p>Stem</p>"));
}

TEST(PrefetchQuizCacheTest, QuestionWithOnlyAnswersIsKept)
{
    FakeQuizRepository repository;
    repository.getQuestionResult = [] {
        QuizQuestion q = blank(11);
        // The text stays blank, so this one answer is all that makes the question renderable and
        // keeps the block loader out.
        q.answers.append(QuizAnswer{1, QStringLiteral("A"), QStringLiteral("Aspirin")});
        return ApiResult<QuizQuestion>::success(q);
    };

    const auto cache = prefetch(repository, {11});

    EXPECT_EQ(cache.keys(), QList<qint64>{11});
    EXPECT_TRUE(repository.blockIdsAsked.isEmpty());
}

TEST(PrefetchQuizCacheTest, NothingRenderableGivesAnEmptyMap)
{
    FakeQuizRepository repository;
    repository.getQuestionResult = [] { return ApiResult<QuizQuestion>::success(blank(11)); };
    repository.getQuestionsForBlockResult = [] { return ApiResult<QList<QuizQuestion>>::success({blank(11)}); };

    EXPECT_TRUE(prefetch(repository, {11}).isEmpty());
    // The exact list fixes the order and shows that neither request is repeated.
    EXPECT_EQ(repository.calls, (QStringList{QStringLiteral("getQuestion"), QStringLiteral("getQuestionsForBlock")}));
}

// The player finds its questions by the ids they carry, not by the id that was asked for.
TEST(PrefetchQuizCacheTest, KeysAreTheQuestionsOwnIds)
{
    FakeQuizRepository repository;
    repository.getQuestionResult = [] { return ApiResult<QuizQuestion>::success(question(41, QStringLiteral("S"))); };

    const auto single = prefetch(repository, {11});
    EXPECT_EQ(single.keys(), QList<qint64>{41});

    // A second fake starts with empty records, so the block ids checked below come from this run
    // alone.
    FakeQuizRepository blockOnly;
    blockOnly.getQuestionResult = failedQuestion;
    blockOnly.getQuestionsForBlockResult = [] {
        return ApiResult<QList<QuizQuestion>>::success({question(42, QStringLiteral("S"))});
    };
    const auto fromBlock = prefetch(blockOnly, {11});
    EXPECT_EQ(blockOnly.blockIdsAsked, QList<QList<qint64>>{{11}});
    EXPECT_EQ(fromBlock.keys(), QList<qint64>{42});
}

TEST(PrefetchQuizCacheTest, BothRequestsFailingGiveAnEmptyMap)
{
    FakeQuizRepository repository;
    repository.getQuestionResult = failedQuestion;
    repository.getQuestionsForBlockResult = [] {
        return ApiResult<QList<QuizQuestion>>::failure(
            ApiError{0, QStringLiteral("Failed to load questions"), QStringLiteral("empty"), {}});
    };

    EXPECT_TRUE(prefetch(repository, {11, 12}).isEmpty());
    // Of the two ids only the start one is tried, first alone and then through the block loader;
    // 12 is not asked for even after both have failed.
    EXPECT_EQ(repository.questionIdsAsked, QList<qint64>{11});
    EXPECT_EQ(repository.blockIdsAsked, QList<QList<qint64>>{{11}});
}
} // namespace
