#pragma once

#include "features/qbank/domain/repositories/quiz_repository.h"

#include "support/fakes/fake_calls.h"

#include <QStringList>

#include <functional>

// A quiz repository for screen and controller tests, in the fakes' one shape (FakeCalls): every method records its
// name in `calls` and its arguments in `received`, and answers on the next event-loop turn with what the test put
// into the matching member (a failure unless set, for results).
class FakeQuizRepository : public QuizRepository, public FakeCalls {
public:
    std::function<bool()> isOfflineResult;
    std::function<ApiResult<QList<qint64>>()> getQuestionIdsResult;
    std::function<ApiResult<std::vector<nlohmann::ordered_json>>()> getQuestionPoolResult;
    std::function<ApiResult<QuizQuestion>()> getQuestionResult;
    std::function<ApiResult<QList<QuizQuestion>>()> getQuestionsForBlockResult;
    std::function<ApiResult<QList<QuestionSearchResult>>()> searchQuestionsResult;
    std::function<ApiResult<QString>()> startBlockResult;
    std::function<ApiResult<QList<BlockRecord>>()> getBlocksResult;
    std::function<ApiResult<BlockDetail>()> getBlockDetailResult;
    std::function<ApiResult<bool>()> deleteBlockResult;
    std::function<ApiResult<bool>()> submitAnswerResult;
    std::function<ApiResult<bool>()> completeBlockResult;
    std::function<ApiResult<QString>()> getNoteResult;
    std::function<ApiResult<bool>()> saveNoteResult;
    std::function<ApiResult<std::vector<nlohmann::ordered_json>>()> getHighlightsResult;
    std::function<ApiResult<QString>()> addHighlightResult;
    std::function<ApiResult<bool>()> deleteHighlightResult;
    std::function<ApiResult<bool>()> submitReflectionResult;
    std::function<ApiResult<bool>()> toggleFavoriteResult;
    std::function<QSet<qint64>()> favoriteIdsResult;
    std::function<ApiResult<QList<qint64>>()> getFavIdsResult;
    std::function<std::vector<nlohmann::ordered_json>()> getQbankFavsResult;
    std::function<std::vector<nlohmann::ordered_json>()> getAllFavsResult;
    std::function<std::vector<nlohmann::ordered_json>()> getAllNotesResult;
    std::function<nlohmann::ordered_json()> getAllHighlightsResult;
    // The question ids asked of getQuestion, and the id lists asked of getQuestionsForBlock, in call order.
    QList<qint64> questionIdsAsked;
    QList<QList<qint64>> blockIdsAsked;

    QCoro::Task<bool> isOffline(qint64 step) override
    {
        record("isOffline", step);
        co_await fake::nextTurn();
        co_return fake::answer(isOfflineResult);
    }
    QCoro::Task<ApiResult<QList<qint64>>> getQuestionIds(std::optional<QList<qint64>> ids, qint64 step,
                                                         std::optional<QString> difficulty,
                                                         std::optional<QString> status,
                                                         std::optional<QList<qint64>> subjectIds,
                                                         std::optional<QList<qint64>> systemIds) override
    {
        record("getQuestionIds", ids, step, difficulty, status, subjectIds, systemIds);
        co_await fake::nextTurn();
        co_return fake::answer(getQuestionIdsResult);
    }
    QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>>
    getQuestionPool(qint64 step, std::optional<QList<qint64>> subjectIds,
                    std::optional<QList<qint64>> systemIds) override
    {
        record("getQuestionPool", step, subjectIds, systemIds);
        co_await fake::nextTurn();
        co_return fake::answer(getQuestionPoolResult);
    }
    QCoro::Task<ApiResult<QuizQuestion>> getQuestion(qint64 questionId, qint64 step, QString stepKey) override
    {
        record("getQuestion", questionId, step, stepKey);
        questionIdsAsked.append(questionId);
        co_await fake::nextTurn();
        co_return fake::answer(getQuestionResult);
    }
    QCoro::Task<ApiResult<QList<QuizQuestion>>> getQuestionsForBlock(QList<qint64> questionIds, qint64 step,
                                                                     QString stepKey) override
    {
        record("getQuestionsForBlock", questionIds, step, stepKey);
        blockIdsAsked.append(questionIds);
        co_await fake::nextTurn();
        co_return fake::answer(getQuestionsForBlockResult);
    }
    QCoro::Task<ApiResult<QList<QuestionSearchResult>>> searchQuestions(int offset, QString query, qint64 step,
                                                                        QString stepKey) override
    {
        record("searchQuestions", offset, query, step, stepKey);
        co_await fake::nextTurn();
        co_return fake::answer(searchQuestionsResult);
    }
    QCoro::Task<ApiResult<QString>> startBlock(QString label, QList<qint64> questionIds, QString stepKey,
                                               std::optional<qint64> cdItemId, bool isExamMode,
                                               std::optional<double> secPerQuestion) override
    {
        record("startBlock", label, questionIds, stepKey, cdItemId, isExamMode, secPerQuestion);
        co_await fake::nextTurn();
        co_return fake::answer(startBlockResult);
    }
    QCoro::Task<ApiResult<QList<BlockRecord>>> getBlocks(QString stepKey) override
    {
        record("getBlocks", stepKey);
        co_await fake::nextTurn();
        co_return fake::answer(getBlocksResult);
    }
    QCoro::Task<ApiResult<BlockDetail>> getBlockDetail(QString blockId) override
    {
        record("getBlockDetail", blockId);
        co_await fake::nextTurn();
        co_return fake::answer(getBlockDetailResult);
    }
    QCoro::Task<ApiResult<bool>> deleteBlock(QString blockId) override
    {
        record("deleteBlock", blockId);
        co_await fake::nextTurn();
        co_return fake::answer(deleteBlockResult);
    }
    QCoro::Task<ApiResult<bool>> submitAnswer(QString blockId, bool isCorrect, qint64 questionId,
                                              QString selectedAnswer, QString stepKey,
                                              std::optional<qint64> selectedAnswerId) override
    {
        record("submitAnswer", blockId, isCorrect, questionId, selectedAnswer, stepKey, selectedAnswerId);
        co_await fake::nextTurn();
        co_return fake::answer(submitAnswerResult);
    }
    QCoro::Task<ApiResult<bool>> completeBlock(QString blockId, qint64 correctCount, qint64 totalQuestions) override
    {
        record("completeBlock", blockId, correctCount, totalQuestions);
        co_await fake::nextTurn();
        co_return fake::answer(completeBlockResult);
    }
    QCoro::Task<> saveTimerCheckpoint(QString blockId, qint64 elapsedSeconds) override
    {
        record("saveTimerCheckpoint", blockId, elapsedSeconds);
        co_await fake::nextTurn();
    }
    QCoro::Task<ApiResult<QString>> getNote(qint64 questionId, QString stepKey) override
    {
        record("getNote", questionId, stepKey);
        co_await fake::nextTurn();
        co_return fake::answer(getNoteResult);
    }
    QCoro::Task<ApiResult<bool>> saveNote(qint64 questionId, QString stepKey, QString note) override
    {
        record("saveNote", questionId, stepKey, note);
        co_await fake::nextTurn();
        co_return fake::answer(saveNoteResult);
    }
    QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>> getHighlights(qint64 questionId,
                                                                              QString stepKey) override
    {
        record("getHighlights", questionId, stepKey);
        co_await fake::nextTurn();
        co_return fake::answer(getHighlightsResult);
    }
    QCoro::Task<ApiResult<QString>> addHighlight(QString color, qint64 questionId, QString stepKey,
                                                 QString selectedText, QString zone) override
    {
        record("addHighlight", color, questionId, stepKey, selectedText, zone);
        co_await fake::nextTurn();
        co_return fake::answer(addHighlightResult);
    }
    QCoro::Task<ApiResult<bool>> deleteHighlight(QString highlightId) override
    {
        record("deleteHighlight", highlightId);
        co_await fake::nextTurn();
        co_return fake::answer(deleteHighlightResult);
    }
    QCoro::Task<ApiResult<bool>> submitReflection(qint64 questionId, QString reasonCode, QString qbankKey) override
    {
        record("submitReflection", questionId, reasonCode, qbankKey);
        co_await fake::nextTurn();
        co_return fake::answer(submitReflectionResult);
    }
    QCoro::Task<ApiResult<bool>> toggleFavorite(qint64 questionId, QString stepKey) override
    {
        record("toggleFavorite", questionId, stepKey);
        co_await fake::nextTurn();
        co_return fake::answer(toggleFavoriteResult);
    }
    QCoro::Task<QSet<qint64>> favoriteIds(QString stepKey) override
    {
        record("favoriteIds", stepKey);
        co_await fake::nextTurn();
        co_return fake::answer(favoriteIdsResult);
    }
    QCoro::Task<ApiResult<QList<qint64>>> getFavIds(QString stepKey) override
    {
        record("getFavIds", stepKey);
        co_await fake::nextTurn();
        co_return fake::answer(getFavIdsResult);
    }
    QCoro::Task<std::vector<nlohmann::ordered_json>> getQbankFavs(QString stepKey) override
    {
        record("getQbankFavs", stepKey);
        co_await fake::nextTurn();
        co_return fake::answer(getQbankFavsResult);
    }
    QCoro::Task<std::vector<nlohmann::ordered_json>> getAllFavs() override
    {
        record("getAllFavs");
        co_await fake::nextTurn();
        co_return fake::answer(getAllFavsResult);
    }
    QCoro::Task<std::vector<nlohmann::ordered_json>> getAllNotes() override
    {
        record("getAllNotes");
        co_await fake::nextTurn();
        co_return fake::answer(getAllNotesResult);
    }
    QCoro::Task<nlohmann::ordered_json> getAllHighlights() override
    {
        record("getAllHighlights");
        co_await fake::nextTurn();
        co_return fake::answer(getAllHighlightsResult);
    }
};
