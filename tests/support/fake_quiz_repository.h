#pragma once

#include "features/qbank/domain/repositories/quiz_repository.h"

#include <QStringList>
#include <QTimer>

#include <QCoroTimer>

#include <chrono>
#include <functional>

// A quiz repository for screen and controller tests. Every method records its name in `calls` and answers on the
// next event-loop turn with what the test put into the matching member (a failure unless set, for results).
class FakeQuizRepository : public QuizRepository {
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
    QStringList calls;
    // The question ids asked of getQuestion, and the id lists asked of getQuestionsForBlock, in call order.
    QList<qint64> questionIdsAsked;
    QList<QList<qint64>> blockIdsAsked;

    QCoro::Task<bool> isOffline(qint64 step) override
    {
        Q_UNUSED(step);
        calls.append(QStringLiteral("isOffline"));
        co_await nextTurn();
        co_return isOfflineResult ? isOfflineResult() : fallback<bool>();
    }
    QCoro::Task<ApiResult<QList<qint64>>> getQuestionIds(std::optional<QList<qint64>> ids, qint64 step,
                                                         std::optional<QString> difficulty,
                                                         std::optional<QString> status,
                                                         std::optional<QList<qint64>> subjectIds,
                                                         std::optional<QList<qint64>> systemIds) override
    {
        Q_UNUSED(ids);
        Q_UNUSED(step);
        Q_UNUSED(difficulty);
        Q_UNUSED(status);
        Q_UNUSED(subjectIds);
        Q_UNUSED(systemIds);
        calls.append(QStringLiteral("getQuestionIds"));
        co_await nextTurn();
        co_return getQuestionIdsResult ? getQuestionIdsResult() : fallback<ApiResult<QList<qint64>>>();
    }
    QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>>
    getQuestionPool(qint64 step, std::optional<QList<qint64>> subjectIds,
                    std::optional<QList<qint64>> systemIds) override
    {
        Q_UNUSED(step);
        Q_UNUSED(subjectIds);
        Q_UNUSED(systemIds);
        calls.append(QStringLiteral("getQuestionPool"));
        co_await nextTurn();
        co_return getQuestionPoolResult ? getQuestionPoolResult()
                                        : fallback<ApiResult<std::vector<nlohmann::ordered_json>>>();
    }
    QCoro::Task<ApiResult<QuizQuestion>> getQuestion(qint64 questionId, qint64 step, QString stepKey) override
    {
        Q_UNUSED(step);
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("getQuestion"));
        questionIdsAsked.append(questionId);
        co_await nextTurn();
        co_return getQuestionResult ? getQuestionResult() : fallback<ApiResult<QuizQuestion>>();
    }
    QCoro::Task<ApiResult<QList<QuizQuestion>>> getQuestionsForBlock(QList<qint64> questionIds, qint64 step,
                                                                     QString stepKey) override
    {
        Q_UNUSED(step);
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("getQuestionsForBlock"));
        blockIdsAsked.append(questionIds);
        co_await nextTurn();
        co_return getQuestionsForBlockResult ? getQuestionsForBlockResult()
                                             : fallback<ApiResult<QList<QuizQuestion>>>();
    }
    QCoro::Task<ApiResult<QList<QuestionSearchResult>>> searchQuestions(int offset, QString query, qint64 step,
                                                                        QString stepKey) override
    {
        Q_UNUSED(offset);
        Q_UNUSED(query);
        Q_UNUSED(step);
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("searchQuestions"));
        co_await nextTurn();
        co_return searchQuestionsResult ? searchQuestionsResult() : fallback<ApiResult<QList<QuestionSearchResult>>>();
    }
    QCoro::Task<ApiResult<QString>> startBlock(QString label, QList<qint64> questionIds, QString stepKey,
                                               std::optional<qint64> cdItemId, bool isExamMode,
                                               std::optional<double> secPerQuestion) override
    {
        Q_UNUSED(label);
        Q_UNUSED(questionIds);
        Q_UNUSED(stepKey);
        Q_UNUSED(cdItemId);
        Q_UNUSED(isExamMode);
        Q_UNUSED(secPerQuestion);
        calls.append(QStringLiteral("startBlock"));
        co_await nextTurn();
        co_return startBlockResult ? startBlockResult() : fallback<ApiResult<QString>>();
    }
    QCoro::Task<ApiResult<QList<BlockRecord>>> getBlocks(QString stepKey) override
    {
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("getBlocks"));
        co_await nextTurn();
        co_return getBlocksResult ? getBlocksResult() : fallback<ApiResult<QList<BlockRecord>>>();
    }
    QCoro::Task<ApiResult<BlockDetail>> getBlockDetail(QString blockId) override
    {
        Q_UNUSED(blockId);
        calls.append(QStringLiteral("getBlockDetail"));
        co_await nextTurn();
        co_return getBlockDetailResult ? getBlockDetailResult() : fallback<ApiResult<BlockDetail>>();
    }
    QCoro::Task<ApiResult<bool>> deleteBlock(QString blockId) override
    {
        Q_UNUSED(blockId);
        calls.append(QStringLiteral("deleteBlock"));
        co_await nextTurn();
        co_return deleteBlockResult ? deleteBlockResult() : fallback<ApiResult<bool>>();
    }
    QCoro::Task<ApiResult<bool>> submitAnswer(QString blockId, bool isCorrect, qint64 questionId,
                                              QString selectedAnswer, QString stepKey,
                                              std::optional<qint64> selectedAnswerId) override
    {
        Q_UNUSED(blockId);
        Q_UNUSED(isCorrect);
        Q_UNUSED(questionId);
        Q_UNUSED(selectedAnswer);
        Q_UNUSED(stepKey);
        Q_UNUSED(selectedAnswerId);
        calls.append(QStringLiteral("submitAnswer"));
        co_await nextTurn();
        co_return submitAnswerResult ? submitAnswerResult() : fallback<ApiResult<bool>>();
    }
    QCoro::Task<ApiResult<bool>> completeBlock(QString blockId, qint64 correctCount, qint64 totalQuestions) override
    {
        Q_UNUSED(blockId);
        Q_UNUSED(correctCount);
        Q_UNUSED(totalQuestions);
        calls.append(QStringLiteral("completeBlock"));
        co_await nextTurn();
        co_return completeBlockResult ? completeBlockResult() : fallback<ApiResult<bool>>();
    }
    QCoro::Task<> saveTimerCheckpoint(QString blockId, qint64 elapsedSeconds) override
    {
        Q_UNUSED(blockId);
        Q_UNUSED(elapsedSeconds);
        calls.append(QStringLiteral("saveTimerCheckpoint"));
        co_await nextTurn();
    }
    QCoro::Task<ApiResult<QString>> getNote(qint64 questionId, QString stepKey) override
    {
        Q_UNUSED(questionId);
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("getNote"));
        co_await nextTurn();
        co_return getNoteResult ? getNoteResult() : fallback<ApiResult<QString>>();
    }
    QCoro::Task<ApiResult<bool>> saveNote(qint64 questionId, QString stepKey, QString note) override
    {
        Q_UNUSED(questionId);
        Q_UNUSED(stepKey);
        Q_UNUSED(note);
        calls.append(QStringLiteral("saveNote"));
        co_await nextTurn();
        co_return saveNoteResult ? saveNoteResult() : fallback<ApiResult<bool>>();
    }
    QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>> getHighlights(qint64 questionId,
                                                                              QString stepKey) override
    {
        Q_UNUSED(questionId);
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("getHighlights"));
        co_await nextTurn();
        co_return getHighlightsResult ? getHighlightsResult()
                                      : fallback<ApiResult<std::vector<nlohmann::ordered_json>>>();
    }
    QCoro::Task<ApiResult<QString>> addHighlight(QString color, qint64 questionId, QString stepKey,
                                                 QString selectedText, QString zone) override
    {
        Q_UNUSED(color);
        Q_UNUSED(questionId);
        Q_UNUSED(stepKey);
        Q_UNUSED(selectedText);
        Q_UNUSED(zone);
        calls.append(QStringLiteral("addHighlight"));
        co_await nextTurn();
        co_return addHighlightResult ? addHighlightResult() : fallback<ApiResult<QString>>();
    }
    QCoro::Task<ApiResult<bool>> deleteHighlight(QString highlightId) override
    {
        Q_UNUSED(highlightId);
        calls.append(QStringLiteral("deleteHighlight"));
        co_await nextTurn();
        co_return deleteHighlightResult ? deleteHighlightResult() : fallback<ApiResult<bool>>();
    }
    QCoro::Task<ApiResult<bool>> submitReflection(qint64 questionId, QString reasonCode, QString qbankKey) override
    {
        Q_UNUSED(questionId);
        Q_UNUSED(reasonCode);
        Q_UNUSED(qbankKey);
        calls.append(QStringLiteral("submitReflection"));
        co_await nextTurn();
        co_return submitReflectionResult ? submitReflectionResult() : fallback<ApiResult<bool>>();
    }
    QCoro::Task<ApiResult<bool>> toggleFavorite(qint64 questionId, QString stepKey) override
    {
        Q_UNUSED(questionId);
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("toggleFavorite"));
        co_await nextTurn();
        co_return toggleFavoriteResult ? toggleFavoriteResult() : fallback<ApiResult<bool>>();
    }
    QCoro::Task<QSet<qint64>> favoriteIds(QString stepKey) override
    {
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("favoriteIds"));
        co_await nextTurn();
        co_return favoriteIdsResult ? favoriteIdsResult() : fallback<QSet<qint64>>();
    }
    QCoro::Task<ApiResult<QList<qint64>>> getFavIds(QString stepKey) override
    {
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("getFavIds"));
        co_await nextTurn();
        co_return getFavIdsResult ? getFavIdsResult() : fallback<ApiResult<QList<qint64>>>();
    }
    QCoro::Task<std::vector<nlohmann::ordered_json>> getQbankFavs(QString stepKey) override
    {
        Q_UNUSED(stepKey);
        calls.append(QStringLiteral("getQbankFavs"));
        co_await nextTurn();
        co_return getQbankFavsResult ? getQbankFavsResult() : fallback<std::vector<nlohmann::ordered_json>>();
    }
    QCoro::Task<std::vector<nlohmann::ordered_json>> getAllFavs() override
    {
        calls.append(QStringLiteral("getAllFavs"));
        co_await nextTurn();
        co_return getAllFavsResult ? getAllFavsResult() : fallback<std::vector<nlohmann::ordered_json>>();
    }
    QCoro::Task<std::vector<nlohmann::ordered_json>> getAllNotes() override
    {
        calls.append(QStringLiteral("getAllNotes"));
        co_await nextTurn();
        co_return getAllNotesResult ? getAllNotesResult() : fallback<std::vector<nlohmann::ordered_json>>();
    }
    QCoro::Task<nlohmann::ordered_json> getAllHighlights() override
    {
        calls.append(QStringLiteral("getAllHighlights"));
        co_await nextTurn();
        co_return getAllHighlightsResult ? getAllHighlightsResult() : fallback<nlohmann::ordered_json>();
    }

private:
    static QCoro::Task<> nextTurn()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(0));
        co_await timer;
    }
    template<typename T> static T fallback()
    {
        if constexpr (requires { T::failure(ApiError{}); })
            return T::failure(ApiError{0, QStringLiteral("not scripted"), QStringLiteral("unknown"), {}});
        else
            return T{};
    }
};
