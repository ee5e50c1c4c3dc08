#pragma once

#include "features/stats/data/stats_repository.h"

#include "support/fakes/fake_calls.h"

// A statistics repository for screen tests (FakeCalls): it records each call and answers on the next turn with
// what the test set (none unless set).
class FakeStatsRepository : public StatsRepository, public FakeCalls {
public:
    std::function<std::optional<AnalyticsData>()> getAnalyticsResult;
    std::function<std::optional<ReflectionBreakdown>()> getReflectionsResult;
    QList<std::optional<QList<qint64>>> reflectionIdsAsked;

    QCoro::Task<std::optional<AnalyticsData>> getAnalytics(QString step) override
    {
        record("getAnalytics", step);
        co_await fake::nextTurn();
        co_return getAnalyticsResult ? getAnalyticsResult() : std::nullopt;
    }

    QCoro::Task<std::optional<ReflectionBreakdown>> getReflections(QString qbankKey,
                                                                   std::optional<QList<qint64>> questionIds) override
    {
        record("getReflections", qbankKey);
        reflectionIdsAsked.append(questionIds);
        co_await fake::nextTurn();
        co_return getReflectionsResult ? getReflectionsResult() : std::nullopt;
    }
};
