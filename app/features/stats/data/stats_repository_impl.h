#pragma once

#include "features/stats/data/stats_repository.h"
#include "features/stats/services/stats_service.h"

// Forwards every operation to the service it was made with.
class StatsRepositoryImpl : public StatsRepository {
public:
    explicit StatsRepositoryImpl(StatsService &service)
        : m_service(service)
    {
    }

    StatsService &service() const { return m_service; }

    QCoro::Task<std::optional<AnalyticsData>> getAnalytics(QString step) override
    {
        return m_service.getAnalytics(std::move(step));
    }

    QCoro::Task<std::optional<ReflectionBreakdown>> getReflections(QString qbankKey,
                                                                   std::optional<QList<qint64>> questionIds) override
    {
        return m_service.getReflections(std::move(qbankKey), std::move(questionIds));
    }

private:
    StatsService &m_service;
};
