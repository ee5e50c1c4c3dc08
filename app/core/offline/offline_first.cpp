#include "core/offline/offline_first.h"

#include "core/api/service_answer.h"

namespace OfflineFirst {
DbError notOpen()
{
    return DbError{QStringLiteral("the local database is not open")};
}

ApiError notOpenError()
{
    return ServiceAnswer::localError(notOpen());
}

QCoro::Task<ApiResult<bool>> writeLocally(OfflineDb *db, QString ownerEmail, Outbox::Write<void> write,
                                          const char *name)
{
    if (!db)
        co_return ApiResult<bool>::failure(notOpenError());
    const DbResult<void> written = co_await Outbox::write(*db, ownerEmail, std::move(write), name);
    if (!written)
        co_return ApiResult<bool>::failure(ServiceAnswer::localError(written.error()));
    co_return ApiResult<bool>::success(true);
}

ApiError noConnection()
{
    return ServiceAnswer::networkError(QStringLiteral("No internet connection."));
}
} // namespace OfflineFirst
