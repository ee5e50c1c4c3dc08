#pragma once

#include "features/dental/data/dental_repository.h"

class DentalService;

// Forwards every operation to the service it was made with.
class DentalRepositoryImpl : public DentalRepository {
public:
    explicit DentalRepositoryImpl(DentalService &service)
        : m_service(service)
    {
    }

    DentalService &service() const { return m_service; }

private:
    DentalService &m_service;
};
