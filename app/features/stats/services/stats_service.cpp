#include "features/stats/services/stats_service.h"

#include "core/api/api_client.h"
#include "core/offline/offline_db.h"
#include "core/services/connectivity.h"

#include <QStringList>

#include <vector>

using namespace Qt::StringLiterals;

StatsService::StatsService(Dependencies deps)
    : m_deps(std::move(deps))
{
}

StatsService &StatsService::instance()
{
    static StatsService service([] {
        Dependencies deps;
        deps.api = &ApiClient::instance();
        deps.db = [] { return OfflineDb::instance(); };
        deps.connectivity = &Connectivity::instance();
        return deps;
    }());
    return service;
}

QCoro::Task<std::optional<ReflectionBreakdown>> StatsService::getReflections(QString qbankKey,
                                                                             std::optional<QList<qint64>> questionIds)
{
    const bool online = !m_deps.connectivity || Connectivity::isOnline(m_deps.connectivity->types());
    if (!online) {
        OfflineDb *db = m_deps.db ? m_deps.db() : nullptr;
        if (!db)
            co_return std::nullopt;
        std::optional<std::vector<qint64>> wanted;
        if (questionIds)
            wanted.emplace(questionIds->cbegin(), questionIds->cend());
        const DbResult<DbRow> counts = co_await db->getReflectionCounts(std::move(qbankKey), std::move(wanted));
        if (!counts)
            co_return std::nullopt;
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        qint64 total = 0;
        for (const auto &[code, count] : counts->items())
            total += count.is_number_integer() ? count.get<qint64>() : 0;
        object["counts"] = *counts;
        object["total"] = total;
        co_return ReflectionBreakdown::fromJson(object);
    }
    if (!m_deps.api)
        co_return std::nullopt;
    RequestOptions options;
    options.query = {{u"qbank_id"_s, qbankKey}};
    if (questionIds && !questionIds->isEmpty()) {
        QStringList ids;
        for (qint64 id : *questionIds)
            ids.append(QString::number(id));
        options.query.append({u"question_ids"_s, ids.join(u',')});
    }
    const QString path = u"/api/stats/reflections"_s;
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, std::move(options));
    if (!answer)
        co_return std::nullopt;
    const nlohmann::ordered_json body = ApiClient::jsonOf(*answer.data);
    if (!body.is_object())
        co_return std::nullopt;
    co_return ReflectionBreakdown::fromJson(body);
}

QCoro::Task<std::optional<AnalyticsData>> StatsService::getAnalytics(QString step)
{
    if (!m_deps.api)
        co_return std::nullopt;
    RequestOptions options;
    options.query = {{u"step"_s, step}};
    const QString path = u"/api/analytics"_s;
    const ApiResult<ApiResponse> answer = co_await m_deps.api->get(path, std::move(options));
    if (!answer)
        co_return std::nullopt;
    const nlohmann::ordered_json body = ApiClient::jsonOf(*answer.data);
    if (!body.is_object())
        co_return std::nullopt;
    co_return AnalyticsData::fromJson(body);
}
