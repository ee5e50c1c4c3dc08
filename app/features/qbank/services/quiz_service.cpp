// The question service: construction, the offline rule and questions. Blocks and answers are in
// quiz_service_blocks.cpp, notes, highlights, favourites and reflections in quiz_service_user_data.cpp.
#include "features/qbank/services/quiz_service.h"

#include "core/api/api_client.h"
#include "core/api/endpoints.h"
#include "core/api/env.h"
#include "core/api/service_answer.h"
#include "core/offline/download_service.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync/sync_service.h"
#include "core/services/connectivity.h"
#include "core/storage/secure_store.h"
#include "core/util/async_mutex.h"
#include "core/util/json_read.h"
#include "core/util/log.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/data/block_filter_store.h"
#include "features/qbank/services/offline_question_search.h"
#include "features/qbank/services/offline_search_index.h"

#include <QCoroFuture>

using Json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

using ServiceAnswer::answerError;
using ServiceAnswer::localError;
using ServiceAnswer::networkError;
using ServiceAnswer::shapeError;

namespace {
QString joined(const QList<qint64> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(u',');
}

std::optional<std::vector<qint64>> toVector(const std::optional<QList<qint64>> &ids)
{
    if (!ids)
        return std::nullopt;
    return std::vector<qint64>(ids->cbegin(), ids->cend());
}

// The filters that a non-empty list or text sets, in the service's order.
void addList(QList<QPair<QString, QString>> &query, const char *name, const std::optional<QList<qint64>> &ids)
{
    if (ids && !ids->isEmpty())
        query.append({QLatin1String(name), joined(*ids)});
}

void addText(QList<QPair<QString, QString>> &query, const char *name, const std::optional<QString> &value)
{
    if (value && !value->isEmpty())
        query.append({QLatin1String(name), *value});
}
} // namespace

QuizService::QuizService(Dependencies deps)
    : m_deps(std::move(deps))
    , m_questionFetches(ApiResult<QuizQuestion>::failure(shapeError(QStringLiteral("fetch abandoned"))))
    , m_colorLock(std::make_unique<AsyncMutex>())
{
    if (!m_deps.now)
        m_deps.now = [] { return std::chrono::steady_clock::now(); };
    if (!m_deps.db)
        m_deps.db = [] { return static_cast<OfflineDb *>(nullptr); };
}

QuizService::~QuizService()
{
    QObject::disconnect(m_connectivitySubscription);
}

QuizService &QuizService::instance()
{
    static QuizService service([] {
        Dependencies deps;
        deps.api = &ApiClient::instance();
        deps.db = [] { return OfflineDb::instance(); };
        deps.connectivity = &Connectivity::instance();
        deps.processNow = [] { SyncService::instance().startProcessing(); };
        deps.ownerEmail = [] { return SyncService::sessionEmail().value_or(QString()); };
        deps.offlineSearch = &OfflineSearchIndex::instance();
        deps.secureStore = &SecureStore::instance();
        deps.downloads = &DownloadService::instance();
        deps.updateFilterElapsed = [](QString blockId, qint64 seconds) {
            // The device-only record follows along; its outcome does not change the checkpoint.
            spawnDetached(BlockFilterStore::updateElapsed(std::move(blockId), seconds),
                          QStringLiteral("block timer record"));
        };
        return deps;
    }());
    return service;
}

OfflineDb *QuizService::_db() const
{
    return m_deps.db();
}

QString QuizService::_owner() const
{
    return m_deps.ownerEmail ? m_deps.ownerEmail() : QString();
}

QString QuizService::_baseUrl() const
{
    return m_deps.api ? m_deps.api->env().activeProdBaseUrl() : Env::instance().activeProdBaseUrl();
}

void QuizService::_startSync()
{
    if (m_deps.processNow)
        m_deps.processNow();
}

void QuizService::_startBackground(QCoro::Task<> task, QString name)
{
    m_background.spawn(std::move(task), std::move(name));
}

// ---- offline rule

bool QuizService::_isOffline(std::optional<qint64> step)
{
    const auto now = m_deps.now();
    for (auto it = m_unreachableUntil.begin(); it != m_unreachableUntil.end();) {
        if (it.value() <= now)
            it = m_unreachableUntil.erase(it);
        else
            ++it;
    }
    if (step ? m_unreachableUntil.contains(*step) : !m_unreachableUntil.isEmpty())
        return true;
    if (!m_deps.connectivity)
        return false;
    return !Connectivity::isOnline(m_deps.connectivity->types());
}

bool QuizService::_serverUnreachable(const ApiError &error)
{
    return error.statusCode == 0 &&
           (error.code == u"network" || error.code == u"timeout" || error.code == u"pin_failed");
}

QCoro::Task<bool> QuizService::_shouldFallOffline(ApiError error, qint64 step)
{
    if (!_serverUnreachable(error))
        co_return false;
    OfflineDb *db = _db();
    if (!db)
        co_return false;
    const DbResult<bool> has = co_await db->hasQuestionsForStepInt(step);
    if (!has || !*has)
        co_return false;
    _markUnreachable(step);
    co_return true;
}

void QuizService::_markUnreachable(qint64 step)
{
    m_unreachableUntil.insert(step, m_deps.now() + kUnreachableFor);
    if (m_connectivitySubscription || !m_deps.connectivity)
        return;
    m_connectivitySubscription = QObject::connect(m_deps.connectivity, &Connectivity::changed, m_deps.connectivity,
                                                  [this](const QList<ConnectionType> &types) {
                                                      if (Connectivity::isOnline(types))
                                                          _markReachable();
                                                  });
}

void QuizService::_markReachable()
{
    m_unreachableUntil.clear();
}

OfflineFirst::Rule QuizService::_readRule(std::optional<qint64> step)
{
    OfflineFirst::Rule rule;
    rule.offline = [this, step] { return _isOffline(step); };
    if (step) {
        rule.fallsBack = [this, bank = *step](ApiError error) { return _shouldFallOffline(std::move(error), bank); };
        rule.reached = [this] { _markReachable(); };
    }
    return rule;
}

// ---- questions

namespace {
ApiResult<QList<qint64>> questionIdsOf(const ApiResponse &response)
{
    using Result = ApiResult<QList<qint64>>;
    if (response.status != 200)
        return Result::failure(answerError(response));
    const Json body = ApiClient::jsonOf(response);
    if (!body.is_array())
        return Result::failure(shapeError(QStringLiteral("question ids: the answer is not a list")));
    QList<qint64> found;
    for (const Json &item : body) {
        const Json &id = JsonRead::at(item, "id");
        const std::optional<qint64> value = id.is_number_integer() ? JsonRead::integer(id) : std::nullopt;
        if (!value)
            return Result::failure(shapeError(QStringLiteral("question ids: an id is not an integer")));
        found.append(*value);
    }
    return Result::success(found);
}

ApiResult<std::vector<Json>> questionPoolOf(const ApiResponse &response)
{
    using Result = ApiResult<std::vector<Json>>;
    if (response.status != 200)
        return Result::failure(answerError(response));
    const Json body = ApiClient::jsonOf(response);
    if (!body.is_array())
        return Result::failure(shapeError(QStringLiteral("question pool: the answer is not a list")));
    std::vector<Json> pool;
    for (const Json &item : body) {
        const Json &id = JsonRead::at(item, "id");
        const Json &parent = JsonRead::at(item, "parentQId");
        if (!id.is_number_integer() || !(parent.is_null() || parent.is_number_integer()))
            return Result::failure(shapeError(QStringLiteral("question pool: an id is not an integer")));
        pool.push_back(Json{{"id", id}, {"parentQId", parent}});
    }
    return Result::success(std::move(pool));
}

ApiResult<QuizQuestion> questionOf(const ApiResponse &response, qint64 step, const QString &baseUrl)
{
    using Result = ApiResult<QuizQuestion>;
    if (response.status != 200)
        return Result::failure(answerError(response));
    const Json body = ApiClient::jsonOf(response);
    if (!body.is_object())
        return Result::failure(shapeError(QStringLiteral("question: the answer is not an object")));
    QString why;
    auto question = QuizQuestion::fromJson(body, step, &why, baseUrl);
    if (!question)
        return Result::failure(shapeError(why));
    return Result::success(std::move(*question));
}
} // namespace

QCoro::Task<ApiResult<QList<qint64>>> QuizService::getQuestionIds(std::optional<QList<qint64>> ids, qint64 step,
                                                                  std::optional<QString> difficulty,
                                                                  std::optional<QString> status,
                                                                  std::optional<QList<qint64>> subjectIds,
                                                                  std::optional<QList<qint64>> systemIds)
{
    RequestOptions options;
    options.query.append({QStringLiteral("step"), QString::number(step)});
    addList(options.query, "subIds", subjectIds);
    addList(options.query, "sysIds", systemIds);
    addText(options.query, "difficulty", difficulty);
    addText(options.query, "status", status);
    addList(options.query, "ids", ids);
    OfflineFirst::Read<QList<qint64>> read;
    read.rule = _readRule(step);
    read.local = [this, ids, step, difficulty, status, subjectIds, systemIds] {
        return _getQuestionIdsLocal(ids, step, difficulty, status, subjectIds, systemIds);
    };
    read.request = [api = m_deps.api, options] { return api->get(QStringLiteral("/api/questions"), options); };
    read.result = &questionIdsOf;
    co_return co_await OfflineFirst::read(std::move(read));
}

QCoro::Task<ApiResult<QList<qint64>>> QuizService::_getQuestionIdsLocal(std::optional<QList<qint64>> ids, qint64 step,
                                                                        std::optional<QString> difficulty,
                                                                        std::optional<QString> status,
                                                                        std::optional<QList<qint64>> subjectIds,
                                                                        std::optional<QList<qint64>> systemIds)
{
    using Result = ApiResult<QList<qint64>>;
    OfflineDb *db = _db();
    if (!db)
        co_return Result::failure(OfflineFirst::notOpenError());
    const auto idVector = toVector(ids);
    const auto subjects = toVector(subjectIds);
    const auto systems = toVector(systemIds);
    const DbResult<std::vector<qint64>> local =
        co_await db->getQuestionIdsByStepInt(step, difficulty, idVector, status, subjects, systems);
    if (!local)
        co_return Result::failure(localError(local.error()));
    co_return Result::success(QList<qint64>(local->cbegin(), local->cend()));
}

QCoro::Task<ApiResult<std::vector<Json>>> QuizService::getQuestionPool(qint64 step,
                                                                       std::optional<QList<qint64>> subjectIds,
                                                                       std::optional<QList<qint64>> systemIds)
{
    RequestOptions options;
    options.query.append({QStringLiteral("step"), QString::number(step)});
    addList(options.query, "subIds", subjectIds);
    addList(options.query, "sysIds", systemIds);
    OfflineFirst::Read<std::vector<Json>> read;
    read.rule = _readRule(step);
    read.local = [this, step, subjectIds, systemIds] { return _getQuestionPoolLocal(step, subjectIds, systemIds); };
    read.request = [api = m_deps.api, options] { return api->get(QStringLiteral("/api/questions"), options); };
    read.result = &questionPoolOf;
    co_return co_await OfflineFirst::read(std::move(read));
}

QCoro::Task<ApiResult<std::vector<Json>>> QuizService::_getQuestionPoolLocal(qint64 step,
                                                                             std::optional<QList<qint64>> subjectIds,
                                                                             std::optional<QList<qint64>> systemIds)
{
    using Result = ApiResult<std::vector<Json>>;
    OfflineDb *db = _db();
    if (!db)
        co_return Result::failure(OfflineFirst::notOpenError());
    const auto subjects = toVector(subjectIds);
    const auto systems = toVector(systemIds);
    DbResult<std::vector<DbRow>> local = co_await db->getQuestionPoolByStepInt(step, subjects, systems);
    if (!local)
        co_return Result::failure(localError(local.error()));
    co_return Result::success(std::move(local).value());
}

QCoro::Task<ApiResult<QuizQuestion>> QuizService::getQuestion(qint64 questionId, qint64 step, QString stepKey)
{
    // Callers that ask for the same question while it is fetched share the fetch.
    const QString key = stepKey + u'|' + QString::number(step) + u'|' + QString::number(questionId);
    SingleFlight<ApiResult<QuizQuestion>>::Work work = [this, questionId, step, stepKey] {
        return _getQuestionUncached(questionId, step, stepKey);
    };
    const QString name = u"question fetch"_s;
    QFuture<ApiResult<QuizQuestion>> shared = m_questionFetches.run(key, std::move(work), name);
    co_return co_await shared;
}

QCoro::Task<ApiResult<QuizQuestion>> QuizService::_getQuestionUncached(qint64 questionId, qint64 step, QString stepKey)
{
    RequestOptions options;
    options.query.append({QStringLiteral("step"), QString::number(step)});
    OfflineFirst::Read<QuizQuestion> read;
    read.rule = _readRule(step);
    read.local = [this, questionId, step, stepKey] { return _getQuestionLocal(questionId, step, stepKey); };
    read.request = [api = m_deps.api, options, questionId] {
        return api->get(Endpoints::question(questionId), options);
    };
    read.result = [step, base = _baseUrl()](const ApiResponse &response) { return questionOf(response, step, base); };
    co_return co_await OfflineFirst::read(std::move(read));
}

QCoro::Task<DbResult<std::optional<DbRow>>> QuizService::_findQuestionRow(OfflineDb *db, qint64 questionId, qint64 step,
                                                                          QString stepKey)
{
    // By the bank's key first; a question stored under its bank number only is found by that.
    if (!stepKey.isEmpty()) {
        DbResult<std::optional<DbRow>> byKey = co_await db->getQuestion(stepKey, questionId);
        if (!byKey || byKey->has_value())
            co_return byKey;
    }
    co_return co_await db->getQuestionByStepInt(step, questionId);
}

QCoro::Task<ApiResult<QuizQuestion>> QuizService::_getQuestionLocal(qint64 questionId, qint64 step, QString stepKey)
{
    using Result = ApiResult<QuizQuestion>;
    const QString context = u"q=" + QString::number(questionId) + u" step=" + QString::number(step);
    OfflineDb *db = _db();
    QString failure = db ? QString() : OfflineFirst::notOpen().message;
    std::optional<DbRow> row;
    if (db) {
        DbResult<std::optional<DbRow>> found = co_await _findQuestionRow(db, questionId, step, stepKey);
        if (!found)
            failure = found.errorMessage();
        else
            row = std::move(found).value();
    }
    if (failure.isEmpty() && row) {
        QString why;
        if (auto question = QuizQuestion::fromJson(*row, step, &why, _baseUrl()))
            co_return Result::success(std::move(*question));
        failure = why;
    }
    if (failure.isEmpty())
        logLine("Offline", u"getQuestion: " + context + u" stepKey=" + stepKey + u" — not found in DB");
    else
        logLine("Offline", u"getQuestion: " + context + u" error: " + failure);
    co_return Result::failure(networkError(QStringLiteral("Offline — question not downloaded")));
}

QCoro::Task<ApiResult<QList<QuizQuestion>>> QuizService::getQuestionsForBlock(QList<qint64> questionIds, qint64 step,
                                                                              QString stepKey)
{
    using Result = ApiResult<QList<QuizQuestion>>;
    if (_isOffline(step))
        co_return co_await _getQuestionsForBlockLocal(questionIds, step, stepKey);
    // Every fetch starts at once; a question that another caller is already fetching is shared.
    std::vector<QCoro::Task<ApiResult<QuizQuestion>>> fetches;
    fetches.reserve(questionIds.size());
    for (qint64 id : questionIds)
        fetches.push_back(getQuestion(id, step, stepKey));
    QList<QuizQuestion> loaded;
    for (auto &fetch : fetches) {
        ApiResult<QuizQuestion> one = co_await std::move(fetch);
        if (one && one.data && one.data->hasRenderableContent())
            loaded.append(std::move(*one.data));
    }
    if (loaded.isEmpty())
        co_return Result::failure(ApiError{0, QStringLiteral("Failed to load questions"), QStringLiteral("empty"), {}});
    co_return Result::success(std::move(loaded));
}

QCoro::Task<ApiResult<QList<QuizQuestion>>> QuizService::_getQuestionsForBlockLocal(QList<qint64> questionIds,
                                                                                    qint64 step, QString stepKey)
{
    using Result = ApiResult<QList<QuizQuestion>>;
    OfflineDb *db = _db();
    QString failure = db ? QString() : OfflineFirst::notOpen().message;
    QList<QuizQuestion> found;
    for (qint64 id : questionIds) {
        if (!failure.isEmpty())
            break;
        DbResult<std::optional<DbRow>> lookedUp = co_await _findQuestionRow(db, id, step, stepKey);
        if (!lookedUp) {
            failure = lookedUp.errorMessage();
            break;
        }
        const std::optional<DbRow> row = std::move(lookedUp).value();
        if (!row) {
            logLine("Offline", u"getQuestionsForBlock: q=" + QString::number(id) + u" step=" + QString::number(step) +
                                   u" — not found");
            continue;
        }
        QString why;
        auto question = QuizQuestion::fromJson(*row, step, &why, _baseUrl());
        if (!question) {
            failure = why;
            break;
        }
        found.append(std::move(*question));
    }
    if (!failure.isEmpty()) {
        logLine("Offline", u"getQuestionsForBlock error: " + failure);
        co_return Result::failure(shapeError(failure));
    }
    co_return Result::success(std::move(found));
}

QCoro::Task<ApiResult<QList<QuestionSearchResult>>> QuizService::searchQuestions(int offset, QString query, qint64 step,
                                                                                 QString stepKey)
{
    using Result = ApiResult<QList<QuestionSearchResult>>;
    const QString q = query.trimmed();
    if (q.size() < 2)
        co_return Result::success({});
    if (_isOffline(step)) {
        OfflineDb *db = _db();
        DbResult<bool> downloaded = OfflineFirst::notOpen();
        if (db)
            downloaded = co_await db->hasOfflineQuestions(stepKey);
        if (!downloaded || !*downloaded)
            co_return Result::failure(ApiError{0,
                                               QStringLiteral("You’re offline. Download this bank to search it here."),
                                               QStringLiteral("offline_not_downloaded"),
                                               {}});
        co_return co_await _offlineSearch(stepKey, q, offset);
    }
    RequestOptions options;
    options.query = {{QStringLiteral("step"), QString::number(step)},
                     {QStringLiteral("q"), q},
                     {QStringLiteral("limit"), QStringLiteral("30")},
                     {QStringLiteral("offset"), QString::number(offset)}};
    const QString path = QStringLiteral("/api/questions/search");
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, options);
    if (!answer) {
        const bool fallOffline = co_await _shouldFallOffline(*answer.error, step);
        if (fallOffline)
            co_return co_await _offlineSearch(stepKey, q, offset);
        co_return Result::failure(*answer.error);
    }
    _markReachable();
    const Json body = ApiClient::jsonOf(*answer.data);
    if (answer.data->status != 200 || !body.is_array())
        co_return Result::failure(answerError(*answer.data));
    QList<QuestionSearchResult> hits;
    for (const Json &item : JsonRead::objects(body)) {
        QuestionSearchResult hit = QuestionSearchResult::fromJson(item);
        if (hit.id > 0)
            hits.append(std::move(hit));
    }
    co_return Result::success(std::move(hits));
}

QCoro::Task<ApiResult<QList<QuestionSearchResult>>> QuizService::_offlineSearch(QString stepKey, QString query,
                                                                                int offset)
{
    if (!m_deps.offlineSearch)
        co_return ApiResult<QList<QuestionSearchResult>>::failure(
            shapeError(QStringLiteral("the offline search is not available")));
    co_return co_await m_deps.offlineSearch->search(stepKey, query, offset);
}
