#pragma once

#include "core/api/api_result.h"
#include "features/qbank/models/block_detail.h"
#include "features/qbank/models/block_record.h"
#include "features/qbank/models/question_search_result.h"
#include "features/qbank/models/quiz_question_model.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// How screens reach questions, blocks, answers and per-question user data. Every method gives what the question
// service gives for the same call.
class QuizRepository {
public:
    virtual ~QuizRepository() = default;

    virtual QCoro::Task<bool> isOffline(qint64 step) = 0;
    virtual QCoro::Task<ApiResult<QList<qint64>>>
    getQuestionIds(std::optional<QList<qint64>> ids, qint64 step, std::optional<QString> difficulty = std::nullopt,
                   std::optional<QString> status = std::nullopt, std::optional<QList<qint64>> subjectIds = std::nullopt,
                   std::optional<QList<qint64>> systemIds = std::nullopt) = 0;
    virtual QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>>
    getQuestionPool(qint64 step, std::optional<QList<qint64>> subjectIds, std::optional<QList<qint64>> systemIds) = 0;
    virtual QCoro::Task<ApiResult<QuizQuestion>> getQuestion(qint64 questionId, qint64 step, QString stepKey) = 0;
    virtual QCoro::Task<ApiResult<QList<QuizQuestion>>> getQuestionsForBlock(QList<qint64> questionIds, qint64 step,
                                                                             QString stepKey) = 0;
    virtual QCoro::Task<ApiResult<QList<QuestionSearchResult>>> searchQuestions(int offset, QString query, qint64 step,
                                                                                QString stepKey) = 0;
    // An empty id is a success of the call but not a started block: openers treat it as a failure.
    virtual QCoro::Task<ApiResult<QString>> startBlock(QString label, QList<qint64> questionIds, QString stepKey,
                                                       std::optional<qint64> cdItemId = std::nullopt,
                                                       bool isExamMode = false,
                                                       std::optional<double> secPerQuestion = std::nullopt) = 0;
    virtual QCoro::Task<ApiResult<QList<BlockRecord>>> getBlocks(QString stepKey) = 0;
    virtual QCoro::Task<ApiResult<BlockDetail>> getBlockDetail(QString blockId) = 0;
    virtual QCoro::Task<ApiResult<bool>> deleteBlock(QString blockId) = 0;
    virtual QCoro::Task<ApiResult<bool>> submitAnswer(QString blockId, bool isCorrect, qint64 questionId,
                                                      QString selectedAnswer, QString stepKey,
                                                      std::optional<qint64> selectedAnswerId = std::nullopt) = 0;
    virtual QCoro::Task<ApiResult<bool>> completeBlock(QString blockId, qint64 correctCount, qint64 totalQuestions) = 0;
    virtual QCoro::Task<> saveTimerCheckpoint(QString blockId, qint64 elapsedSeconds) = 0;
    virtual QCoro::Task<ApiResult<QString>> getNote(qint64 questionId, QString stepKey) = 0;
    virtual QCoro::Task<ApiResult<bool>> saveNote(qint64 questionId, QString stepKey, QString note) = 0;
    virtual QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>> getHighlights(qint64 questionId,
                                                                                      QString stepKey) = 0;
    virtual QCoro::Task<ApiResult<QString>> addHighlight(QString color, qint64 questionId, QString stepKey,
                                                         QString selectedText, QString zone) = 0;
    virtual QCoro::Task<ApiResult<bool>> deleteHighlight(QString highlightId) = 0;
    virtual QCoro::Task<ApiResult<bool>> submitReflection(qint64 questionId, QString reasonCode, QString qbankKey) = 0;
    virtual QCoro::Task<ApiResult<bool>> toggleFavorite(qint64 questionId, QString stepKey) = 0;
    virtual QCoro::Task<QSet<qint64>> favoriteIds(QString stepKey) = 0;
    virtual QCoro::Task<ApiResult<QList<qint64>>> getFavIds(QString stepKey) = 0;
    virtual QCoro::Task<std::vector<nlohmann::ordered_json>> getQbankFavs(QString stepKey) = 0;
    virtual QCoro::Task<std::vector<nlohmann::ordered_json>> getAllFavs() = 0;
    virtual QCoro::Task<std::vector<nlohmann::ordered_json>> getAllNotes() = 0;
    virtual QCoro::Task<nlohmann::ordered_json> getAllHighlights() = 0;
};
