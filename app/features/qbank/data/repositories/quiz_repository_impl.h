#pragma once

#include "features/qbank/domain/repositories/quiz_repository.h"

class QuizService;

// The repository over the question service: each method forwards its arguments to the service method of the same
// name and gives its result unchanged.
class QuizRepositoryImpl : public QuizRepository {
public:
    explicit QuizRepositoryImpl(QuizService &service);

    QuizService &service() const { return m_service; }

    QCoro::Task<bool> isOffline(qint64 step) override;
    QCoro::Task<ApiResult<QList<qint64>>> getQuestionIds(std::optional<QList<qint64>> ids, qint64 step,
                                                         std::optional<QString> difficulty,
                                                         std::optional<QString> status,
                                                         std::optional<QList<qint64>> subjectIds,
                                                         std::optional<QList<qint64>> systemIds) override;
    QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>>
    getQuestionPool(qint64 step, std::optional<QList<qint64>> subjectIds,
                    std::optional<QList<qint64>> systemIds) override;
    QCoro::Task<ApiResult<QuizQuestion>> getQuestion(qint64 questionId, qint64 step, QString stepKey) override;
    QCoro::Task<ApiResult<QList<QuizQuestion>>> getQuestionsForBlock(QList<qint64> questionIds, qint64 step,
                                                                     QString stepKey) override;
    QCoro::Task<ApiResult<QList<QuestionSearchResult>>> searchQuestions(int offset, QString query, qint64 step,
                                                                        QString stepKey) override;
    QCoro::Task<ApiResult<QString>> startBlock(QString label, QList<qint64> questionIds, QString stepKey,
                                               std::optional<qint64> cdItemId, bool isExamMode,
                                               std::optional<double> secPerQuestion) override;
    QCoro::Task<ApiResult<QList<BlockRecord>>> getBlocks(QString stepKey) override;
    QCoro::Task<ApiResult<BlockDetail>> getBlockDetail(QString blockId) override;
    QCoro::Task<ApiResult<bool>> deleteBlock(QString blockId) override;
    QCoro::Task<ApiResult<bool>> submitAnswer(QString blockId, bool isCorrect, qint64 questionId,
                                              QString selectedAnswer, QString stepKey,
                                              std::optional<qint64> selectedAnswerId) override;
    QCoro::Task<ApiResult<bool>> completeBlock(QString blockId, qint64 correctCount, qint64 totalQuestions) override;
    QCoro::Task<> saveTimerCheckpoint(QString blockId, qint64 elapsedSeconds) override;
    QCoro::Task<ApiResult<QString>> getNote(qint64 questionId, QString stepKey) override;
    QCoro::Task<ApiResult<bool>> saveNote(qint64 questionId, QString stepKey, QString note) override;
    QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>> getHighlights(qint64 questionId,
                                                                              QString stepKey) override;
    QCoro::Task<ApiResult<QString>> addHighlight(QString color, qint64 questionId, QString stepKey,
                                                 QString selectedText, QString zone) override;
    QCoro::Task<ApiResult<bool>> deleteHighlight(QString highlightId) override;
    QCoro::Task<ApiResult<bool>> submitReflection(qint64 questionId, QString reasonCode, QString qbankKey) override;
    QCoro::Task<ApiResult<bool>> toggleFavorite(qint64 questionId, QString stepKey) override;
    QCoro::Task<QSet<qint64>> favoriteIds(QString stepKey) override;
    QCoro::Task<ApiResult<QList<qint64>>> getFavIds(QString stepKey) override;
    QCoro::Task<std::vector<nlohmann::ordered_json>> getQbankFavs(QString stepKey) override;
    QCoro::Task<std::vector<nlohmann::ordered_json>> getAllFavs() override;
    QCoro::Task<std::vector<nlohmann::ordered_json>> getAllNotes() override;
    QCoro::Task<nlohmann::ordered_json> getAllHighlights() override;

private:
    QuizService &m_service;
};
