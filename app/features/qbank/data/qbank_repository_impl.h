#pragma once

#include "features/qbank/data/qbank_repository.h"

class QBankService;

// Forwards every operation to the service it was made with.
class QBankRepositoryImpl : public QBankRepository {
public:
    explicit QBankRepositoryImpl(QBankService &service)
        : m_service(service)
    {
    }

    QBankService &service() const { return m_service; }

private:
    QBankService &m_service;
};
