#pragma once

#include "features/qbank/services/qbank_service.h"

#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <optional>

// How screens reach the bank catalogue, the offline package sizes, a bank's metadata and the reset of a bank's
// progress. Nothing here throws: failures come back as an ApiError, an empty map or nothing.
class QBankRepository {
public:
    virtual ~QBankRepository() = default;

    virtual QCoro::Task<ApiResult<QList<QBankCategory>>> fetchCategories(bool forceRefresh = false) = 0;
    virtual QCoro::Task<std::optional<QList<QBankCategory>>> loadCachedCategories() = 0;
    virtual QCoro::Task<QMap<qint64, qint64>> getOfflineSizes() = 0;
    virtual QCoro::Task<ApiResult<QBankMeta>> getMeta(qint64 step) = 0;
    virtual QCoro::Task<QbankReset> resetQbank(QString bankKey, QString password) = 0;
};
