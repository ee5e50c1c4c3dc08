#pragma once

#include "features/qbank/domain/repositories/qbank_repository.h"

// Forwards every operation unchanged to the service it was made with.
class QBankRepositoryImpl : public QBankRepository {
public:
    explicit QBankRepositoryImpl(QBankService &service)
        : m_service(service)
    {
    }

    QBankService &service() const { return m_service; }

    QCoro::Task<ApiResult<QList<QBankCategory>>> fetchCategories(bool forceRefresh = false) override;
    QCoro::Task<std::optional<QList<QBankCategory>>> loadCachedCategories() override;
    QCoro::Task<QMap<qint64, qint64>> getOfflineSizes() override;
    QCoro::Task<ApiResult<QBankMeta>> getMeta(qint64 step) override;
    QCoro::Task<QbankReset> resetQbank(QString bankKey, QString password) override;

private:
    QBankService &m_service;
};
