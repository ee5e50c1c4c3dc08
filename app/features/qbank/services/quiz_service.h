#pragma once

#include "core/api/api_response.h"
#include "core/api/api_result.h"
#include "core/offline/db/db_result.h"
#include "core/offline/offline_first.h"
#include "core/util/single_flight.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/models/block_detail.h"
#include "features/qbank/models/block_record.h"
#include "features/qbank/models/question_search_result.h"
#include "features/qbank/models/quiz_question_model.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApiClient;
class AsyncMutex;
class Connectivity;
class DownloadService;
class OfflineDb;
class OfflineQuestionSearch;
class SecureStore;

// The one service through which questions, blocks, answers and per-question user data are read and written. Each
// call chooses between the study service and the local database: a bank whose question read failed without an
// answer (while it has downloaded questions) is read locally for 90 s, and the block and user-data operations work
// locally while any bank is marked or no connection is reported. Writes to blocks with a local copy go to the
// local database first, with a queued operation for the sync service.
class QuizService {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Json = nlohmann::ordered_json;

    struct Dependencies {
        ApiClient *api = nullptr;
        std::function<OfflineDb *()> db;
        Connectivity *connectivity = nullptr;
        Clock now;                           // monotonic, for the unreachable marks
        std::function<void()> processNow;    // starts a sync run without waiting for it
        std::function<QString()> ownerEmail; // the signed-in e-mail that queued operations carry
        OfflineQuestionSearch *offlineSearch = nullptr;
        SecureStore *secureStore = nullptr;   // the highlight colour cache
        DownloadService *downloads = nullptr; // the user-data mirror of downloaded banks
        std::function<void(QString blockId, qint64 elapsedSeconds)> updateFilterElapsed;
    };

    static constexpr std::chrono::seconds kUnreachableFor{90};
    static constexpr char kHighlightColorsKey[] = "qbank_hl_colors";

    explicit QuizService(Dependencies deps);
    ~QuizService();
    QuizService(const QuizService &) = delete;
    QuizService &operator=(const QuizService &) = delete;

    // Over the process-wide client, database, connectivity, sync service, offline search index, secure store and
    // bank downloads. Tests build their own service with the parts they choose.
    static QuizService &instance();

    // ---- offline rule
    bool _isOffline(std::optional<qint64> step = std::nullopt);
    static bool _serverUnreachable(const ApiError &error);
    QCoro::Task<bool> _shouldFallOffline(ApiError error, qint64 step);
    void _markUnreachable(qint64 step);
    void _markReachable();
    bool isMarked(qint64 step) const { return m_unreachableUntil.contains(step); }

    // ---- questions
    QCoro::Task<ApiResult<QList<qint64>>> getQuestionIds(std::optional<QList<qint64>> ids, qint64 step,
                                                         std::optional<QString> difficulty = std::nullopt,
                                                         std::optional<QString> status = std::nullopt,
                                                         std::optional<QList<qint64>> subjectIds = std::nullopt,
                                                         std::optional<QList<qint64>> systemIds = std::nullopt);
    // {"id", "parentQId" (integer or null)} per question.
    QCoro::Task<ApiResult<std::vector<Json>>> getQuestionPool(qint64 step, std::optional<QList<qint64>> subjectIds,
                                                              std::optional<QList<qint64>> systemIds);
    QCoro::Task<ApiResult<QuizQuestion>> getQuestion(qint64 questionId, qint64 step, QString stepKey);
    QCoro::Task<ApiResult<QList<QuizQuestion>>> getQuestionsForBlock(QList<qint64> questionIds, qint64 step,
                                                                     QString stepKey);
    QCoro::Task<ApiResult<QList<QuestionSearchResult>>> searchQuestions(int offset, QString query, qint64 step,
                                                                        QString stepKey);

    // ---- blocks and answers
    // The new block's id. A start the service answers without an id succeeds with an empty id and stores nothing;
    // callers treat an empty id as a failed start.
    QCoro::Task<ApiResult<QString>> startBlock(QString label, QList<qint64> questionIds, QString stepKey,
                                               std::optional<qint64> cdItemId = std::nullopt, bool isExamMode = false,
                                               std::optional<double> secPerQuestion = std::nullopt);
    QCoro::Task<ApiResult<QList<BlockRecord>>> getBlocks(QString stepKey);
    QCoro::Task<ApiResult<BlockDetail>> getBlockDetail(QString blockId);
    QCoro::Task<ApiResult<bool>> deleteBlock(QString blockId);
    QCoro::Task<ApiResult<bool>> submitAnswer(QString blockId, bool isCorrect, qint64 questionId,
                                              QString selectedAnswer, QString stepKey,
                                              std::optional<qint64> selectedAnswerId = std::nullopt);
    QCoro::Task<ApiResult<bool>> completeBlock(QString blockId, qint64 correctCount, qint64 totalQuestions);
    QCoro::Task<> saveTimerCheckpoint(QString blockId, qint64 elapsedSeconds);

    // ---- notes, highlights, favourites, reflections
    QCoro::Task<ApiResult<QString>> getNote(qint64 questionId, QString stepKey);
    QCoro::Task<ApiResult<bool>> saveNote(qint64 questionId, QString stepKey, QString note);
    QCoro::Task<ApiResult<std::vector<Json>>> getHighlights(qint64 questionId, QString stepKey);
    QCoro::Task<ApiResult<QString>> addHighlight(QString color, qint64 questionId, QString stepKey,
                                                 QString selectedText, QString zone);
    QCoro::Task<ApiResult<bool>> deleteHighlight(QString highlightId);
    QCoro::Task<ApiResult<bool>> toggleFavorite(qint64 questionId, QString stepKey);
    QCoro::Task<QSet<qint64>> favoriteIds(QString stepKey);
    QCoro::Task<ApiResult<QList<qint64>>> getFavIds(QString stepKey);
    QCoro::Task<std::vector<Json>> getQbankFavs(QString stepKey);
    QCoro::Task<std::vector<Json>> getAllFavs();
    QCoro::Task<std::vector<Json>> getAllNotes();
    // {"mcq": [...], "books": [...]}
    QCoro::Task<Json> getAllHighlights();
    QCoro::Task<ApiResult<bool>> submitReflection(qint64 questionId, QString reasonCode, QString qbankKey);

    static QString _normHlColor(const Json &value);

    // Work started without waiting (mirrors of listed blocks and details); tests wait for it to reach 0.
    int backgroundWork() const { return m_background.running(); }

private:
    OfflineDb *_db() const;
    QString _owner() const;
    QString _baseUrl() const;
    void _startSync();
    void _startBackground(QCoro::Task<> task, QString name);
    // The offline rule as reads use it: with a step, a failed read of a downloaded bank falls back and an answer
    // clears the marks; without one, neither.
    OfflineFirst::Rule _readRule(std::optional<qint64> step);

    // ---- questions (quiz_service.cpp)
    QCoro::Task<ApiResult<QList<qint64>>> _getQuestionIdsLocal(std::optional<QList<qint64>> ids, qint64 step,
                                                               std::optional<QString> difficulty,
                                                               std::optional<QString> status,
                                                               std::optional<QList<qint64>> subjectIds,
                                                               std::optional<QList<qint64>> systemIds);
    QCoro::Task<ApiResult<std::vector<Json>>>
    _getQuestionPoolLocal(qint64 step, std::optional<QList<qint64>> subjectIds, std::optional<QList<qint64>> systemIds);
    QCoro::Task<ApiResult<QuizQuestion>> _getQuestionUncached(qint64 questionId, qint64 step, QString stepKey);
    QCoro::Task<DbResult<std::optional<DbRow>>> _findQuestionRow(OfflineDb *db, qint64 questionId, qint64 step,
                                                                 QString stepKey);
    QCoro::Task<ApiResult<QuizQuestion>> _getQuestionLocal(qint64 questionId, qint64 step, QString stepKey);
    QCoro::Task<ApiResult<QList<QuizQuestion>>> _getQuestionsForBlockLocal(QList<qint64> questionIds, qint64 step,
                                                                           QString stepKey);
    QCoro::Task<ApiResult<QList<QuestionSearchResult>>> _offlineSearch(QString stepKey, QString query, int offset);

    // ---- blocks and answers (quiz_service_blocks.cpp)
    QCoro::Task<bool> _hasLocalCopy(QString blockId);
    // values: the start's values as SyncOps holds them (step, total_questions, question_ids, label, ...).
    QCoro::Task<ApiResult<QString>> _startBlockLocally(Json values);
    QCoro::Task<> _copyStartedBlock(QString id, Json values);
    QCoro::Task<ApiResult<QList<BlockRecord>>> _getBlocksLocal(QString stepKey);
    QCoro::Task<ApiResult<BlockDetail>> _getBlockDetailLocal(QString blockId);
    QCoro::Task<ApiResult<bool>> _deleteBlockLocally(QString blockId);
    QCoro::Task<> _deleteLocalMirror(QString blockId);
    // A sync run starts after the write unless offline.
    QCoro::Task<ApiResult<bool>> _answerLocally(QString blockId, Json values, bool offline);
    QCoro::Task<ApiResult<bool>> _completeLocally(QString blockId, qint64 correctCount, qint64 totalQuestions,
                                                  bool offline);
    QCoro::Task<> _refreshMirroredBlocks(QList<BlockRecord> blocks);
    QCoro::Task<> _mirrorBlockDetail(BlockDetail detail);

    // ---- notes, highlights, favourites, reflections (quiz_service_user_data.cpp)
    QCoro::Task<ApiResult<bool>> _saveNoteLocally(qint64 questionId, QString stepKey, QString note);
    QCoro::Task<ApiResult<QString>> _addHighlightLocally(QString color, qint64 questionId, QString stepKey,
                                                         QString selectedText, QString zone);
    QCoro::Task<ApiResult<bool>> _deleteHighlightLocally(QString highlightId);
    QCoro::Task<ApiResult<bool>> _toggleFavoriteLocally(qint64 questionId, QString stepKey);
    QCoro::Task<> _storeFavorite(qint64 questionId, QString stepKey, bool favorited);
    QCoro::Task<ApiResult<QList<qint64>>> _getFavIdsLocal(QString stepKey);
    QCoro::Task<ApiResult<bool>> _queueReflection(qint64 questionId, QString reasonCode, QString qbankKey);
    QCoro::Task<std::vector<Json>> _listAcrossBanks(QString path);

    QCoro::Task<QHash<QString, QString>> _loadColorCache();
    QCoro::Task<> _rememberHlColor(QString id, QString color);

    Dependencies m_deps;
    QHash<qint64, std::chrono::steady_clock::time_point> m_unreachableUntil;
    QMetaObject::Connection m_connectivitySubscription;
    SingleFlight<ApiResult<QuizQuestion>> m_questionFetches;
    std::unique_ptr<AsyncMutex> m_colorLock;
    DetachedTasks m_background;
};
