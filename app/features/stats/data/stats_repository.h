#pragma once

#include "features/stats/models/analytics_data.h"
#include "features/stats/models/reflection_breakdown.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

// What the screens may ask of the StatsService; the application root provides the one implementation.
// TODO(the study tools issue): the score prediction and the used banks.
class StatsRepository {
public:
    virtual ~StatsRepository() = default;

    // The analytics of a bank key or of "all" banks, or none on any failure.
    virtual QCoro::Task<std::optional<AnalyticsData>> getAnalytics(QString step) = 0;

    // The tagged reasons of the given questions of a bank (none: the whole bank), or none on any failure.
    virtual QCoro::Task<std::optional<ReflectionBreakdown>>
    getReflections(QString qbankKey, std::optional<QList<qint64>> questionIds) = 0;
};
