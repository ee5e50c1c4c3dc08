#include "features/qbank/data/repositories/quiz_repository_impl.h"

#include "features/qbank/services/quiz_service.h"

QuizRepositoryImpl::QuizRepositoryImpl(QuizService &service)
    : m_service(service)
{
}

QCoro::Task<bool> QuizRepositoryImpl::isOffline(qint64 step)
{
    co_return m_service._isOffline(step);
}

QCoro::Task<ApiResult<QList<qint64>>> QuizRepositoryImpl::getQuestionIds(std::optional<QList<qint64>> ids, qint64 step,
                                                                         std::optional<QString> difficulty,
                                                                         std::optional<QString> status,
                                                                         std::optional<QList<qint64>> subjectIds,
                                                                         std::optional<QList<qint64>> systemIds)
{
    co_return co_await m_service.getQuestionIds(ids, step, difficulty, status, subjectIds, systemIds);
}

QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>>
QuizRepositoryImpl::getQuestionPool(qint64 step, std::optional<QList<qint64>> subjectIds,
                                    std::optional<QList<qint64>> systemIds)
{
    co_return co_await m_service.getQuestionPool(step, subjectIds, systemIds);
}

QCoro::Task<ApiResult<QuizQuestion>> QuizRepositoryImpl::getQuestion(qint64 questionId, qint64 step, QString stepKey)
{
    co_return co_await m_service.getQuestion(questionId, step, stepKey);
}

QCoro::Task<ApiResult<QList<QuizQuestion>>> QuizRepositoryImpl::getQuestionsForBlock(QList<qint64> questionIds,
                                                                                     qint64 step, QString stepKey)
{
    co_return co_await m_service.getQuestionsForBlock(questionIds, step, stepKey);
}

QCoro::Task<ApiResult<QList<QuestionSearchResult>>> QuizRepositoryImpl::searchQuestions(int offset, QString query,
                                                                                        qint64 step, QString stepKey)
{
    co_return co_await m_service.searchQuestions(offset, query, step, stepKey);
}

QCoro::Task<ApiResult<QString>> QuizRepositoryImpl::startBlock(QString label, QList<qint64> questionIds,
                                                               QString stepKey, std::optional<qint64> cdItemId,
                                                               bool isExamMode, std::optional<double> secPerQuestion)
{
    co_return co_await m_service.startBlock(label, questionIds, stepKey, cdItemId, isExamMode, secPerQuestion);
}

QCoro::Task<ApiResult<QList<BlockRecord>>> QuizRepositoryImpl::getBlocks(QString stepKey)
{
    co_return co_await m_service.getBlocks(stepKey);
}

QCoro::Task<ApiResult<BlockDetail>> QuizRepositoryImpl::getBlockDetail(QString blockId)
{
    co_return co_await m_service.getBlockDetail(blockId);
}

QCoro::Task<ApiResult<bool>> QuizRepositoryImpl::deleteBlock(QString blockId)
{
    co_return co_await m_service.deleteBlock(blockId);
}

QCoro::Task<ApiResult<bool>> QuizRepositoryImpl::submitAnswer(QString blockId, bool isCorrect, qint64 questionId,
                                                              QString selectedAnswer, QString stepKey,
                                                              std::optional<qint64> selectedAnswerId)
{
    co_return co_await m_service.submitAnswer(blockId, isCorrect, questionId, selectedAnswer, stepKey,
                                              selectedAnswerId);
}

QCoro::Task<ApiResult<bool>> QuizRepositoryImpl::completeBlock(QString blockId, qint64 correctCount,
                                                               qint64 totalQuestions)
{
    co_return co_await m_service.completeBlock(blockId, correctCount, totalQuestions);
}

QCoro::Task<> QuizRepositoryImpl::saveTimerCheckpoint(QString blockId, qint64 elapsedSeconds)
{
    co_await m_service.saveTimerCheckpoint(blockId, elapsedSeconds);
}

QCoro::Task<ApiResult<QString>> QuizRepositoryImpl::getNote(qint64 questionId, QString stepKey)
{
    co_return co_await m_service.getNote(questionId, stepKey);
}

QCoro::Task<ApiResult<bool>> QuizRepositoryImpl::saveNote(qint64 questionId, QString stepKey, QString note)
{
    co_return co_await m_service.saveNote(questionId, stepKey, note);
}

QCoro::Task<ApiResult<std::vector<nlohmann::ordered_json>>> QuizRepositoryImpl::getHighlights(qint64 questionId,
                                                                                              QString stepKey)
{
    co_return co_await m_service.getHighlights(questionId, stepKey);
}

QCoro::Task<ApiResult<QString>> QuizRepositoryImpl::addHighlight(QString color, qint64 questionId, QString stepKey,
                                                                 QString selectedText, QString zone)
{
    co_return co_await m_service.addHighlight(color, questionId, stepKey, selectedText, zone);
}

QCoro::Task<ApiResult<bool>> QuizRepositoryImpl::deleteHighlight(QString highlightId)
{
    co_return co_await m_service.deleteHighlight(highlightId);
}

QCoro::Task<ApiResult<bool>> QuizRepositoryImpl::submitReflection(qint64 questionId, QString reasonCode,
                                                                  QString qbankKey)
{
    co_return co_await m_service.submitReflection(questionId, reasonCode, qbankKey);
}

QCoro::Task<ApiResult<bool>> QuizRepositoryImpl::toggleFavorite(qint64 questionId, QString stepKey)
{
    co_return co_await m_service.toggleFavorite(questionId, stepKey);
}

QCoro::Task<QSet<qint64>> QuizRepositoryImpl::favoriteIds(QString stepKey)
{
    co_return co_await m_service.favoriteIds(stepKey);
}

QCoro::Task<ApiResult<QList<qint64>>> QuizRepositoryImpl::getFavIds(QString stepKey)
{
    co_return co_await m_service.getFavIds(stepKey);
}

QCoro::Task<std::vector<nlohmann::ordered_json>> QuizRepositoryImpl::getQbankFavs(QString stepKey)
{
    co_return co_await m_service.getQbankFavs(stepKey);
}

QCoro::Task<std::vector<nlohmann::ordered_json>> QuizRepositoryImpl::getAllFavs()
{
    co_return co_await m_service.getAllFavs();
}

QCoro::Task<std::vector<nlohmann::ordered_json>> QuizRepositoryImpl::getAllNotes()
{
    co_return co_await m_service.getAllNotes();
}

QCoro::Task<nlohmann::ordered_json> QuizRepositoryImpl::getAllHighlights()
{
    co_return co_await m_service.getAllHighlights();
}
