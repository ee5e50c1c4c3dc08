#pragma once

#include "features/drugs/data/drug_repository.h"

class DrugService;

// Forwards every operation to the service it was made with.
class DrugRepositoryImpl : public DrugRepository {
public:
    explicit DrugRepositoryImpl(DrugService &service)
        : m_service(service)
    {
    }

    DrugService &service() const { return m_service; }

private:
    DrugService &m_service;
};
