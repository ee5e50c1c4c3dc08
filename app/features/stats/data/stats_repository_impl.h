#pragma once

#include "features/stats/data/stats_repository.h"

class StatsService;

// Forwards every operation to the service it was made with.
class StatsRepositoryImpl : public StatsRepository {
public:
    explicit StatsRepositoryImpl(StatsService &service)
        : m_service(service)
    {
    }

    StatsService &service() const { return m_service; }

private:
    StatsService &m_service;
};
