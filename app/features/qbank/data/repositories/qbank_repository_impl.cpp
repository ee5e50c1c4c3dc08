#include "features/qbank/data/repositories/qbank_repository_impl.h"

QCoro::Task<ApiResult<QList<QBankCategory>>> QBankRepositoryImpl::fetchCategories(bool forceRefresh)
{
    return m_service.fetchCategories(forceRefresh);
}

QCoro::Task<std::optional<QList<QBankCategory>>> QBankRepositoryImpl::loadCachedCategories()
{
    return m_service.loadCachedCategories();
}

QCoro::Task<QMap<qint64, qint64>> QBankRepositoryImpl::getOfflineSizes()
{
    return m_service.getOfflineSizes();
}

QCoro::Task<ApiResult<QBankMeta>> QBankRepositoryImpl::getMeta(qint64 step)
{
    return m_service.getMeta(step);
}

QCoro::Task<QbankReset> QBankRepositoryImpl::resetQbank(QString bankKey, QString password)
{
    return m_service.resetQbank(std::move(bankKey), std::move(password));
}
