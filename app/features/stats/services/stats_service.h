#pragma once

#include "features/stats/models/analytics_data.h"
#include "features/stats/models/reflection_breakdown.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class ApiClient;
class Connectivity;
class OfflineDb;

// The process's statistics service. It holds no state of its own; every answer that is not what was asked for
// (a failure, a body of another shape) gives none, never an error.
// TODO(the study tools issue): the score prediction and the used banks.
class StatsService {
public:
    struct Dependencies {
        ApiClient *api = nullptr;
        std::function<OfflineDb *()> db;
        Connectivity *connectivity = nullptr;
    };

    explicit StatsService(Dependencies deps);

    // Over the process-wide client, database and connectivity.
    static StatsService &instance();

    // GET /api/analytics with `step` (a bank key, or "all" for every bank together): the analytics read strictly
    // from a JSON object body, whatever its status; none for any other body, a wrong-typed value and any failure.
    QCoro::Task<std::optional<AnalyticsData>> getAnalytics(QString step);

    // The tagged reasons of the given questions of one bank (all of the bank's with none or an empty list). Offline
    // (no connection reported) they are counted in the local database, with `total` the sum of the four counts;
    // otherwise GET /api/stats/reflections with `qbank_id` and, for a non-empty list, `question_ids` ("12,7").
    QCoro::Task<std::optional<ReflectionBreakdown>> getReflections(QString qbankKey,
                                                                   std::optional<QList<qint64>> questionIds);

private:
    Dependencies m_deps;
};
