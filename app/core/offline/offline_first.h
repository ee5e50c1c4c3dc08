#pragma once

#include "core/api/api_response.h"
#include "core/api/api_result.h"
#include "core/offline/db/db_result.h"
#include "core/offline/sync/outbox.h"

#include <QCoroTask>

#include <functional>

// The two paths of a service that keeps a local copy: a read goes to the study service, or to the local copy while
// the service's offline rule says so (or when a request failed in a way the rule sends there); a write goes to the
// service, or to the local copy with an operation queued for the sync service.
namespace OfflineFirst {
// A call that needs the local database while none is open.
DbError notOpen();
// The same as a service reports it.
ApiError notOpenError();
// What a read reports when even its second try found no connection.
ApiError noConnection();

// How a service decides between the study service and its local copy.
struct Rule {
    std::function<bool()> offline;
    // A request that failed this way is read locally instead; the rule then says offline (none: never).
    std::function<QCoro::Task<bool>(ApiError)> fallsBack;
    // An answer arrived (none: nothing to note).
    std::function<void()> reached;
};

template<typename T> struct Read {
    Rule rule;
    std::function<QCoro::Task<ApiResult<T>>()> local;
    std::function<QCoro::Task<ApiResult<ApiResponse>>()> request;
    // What an answer gives.
    std::function<ApiResult<T>(const ApiResponse &)> result;
};

// The local read while the rule says offline; else the request and its result, or, when it fails in a way the rule
// falls back on, the local read. A request that fails twice so gives noConnection().
template<typename T> QCoro::Task<ApiResult<T>> read(Read<T> read)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (read.rule.offline())
            co_return co_await read.local();
        const ApiResult<ApiResponse> answer = co_await read.request();
        if (!answer) {
            bool fallBack = false;
            if (read.rule.fallsBack)
                fallBack = co_await read.rule.fallsBack(*answer.error);
            if (fallBack)
                continue;
            co_return ApiResult<T>::failure(*answer.error);
        }
        if (read.rule.reached)
            read.rule.reached();
        co_return read.result(*answer.data);
    }
    co_return ApiResult<T>::failure(noConnection());
}

template<typename T> struct Write {
    // The local write and the operation it queues.
    std::function<QCoro::Task<ApiResult<T>>()> local;
    std::function<QCoro::Task<ApiResult<ApiResponse>>()> request;
    // What an answer gives.
    std::function<ApiResult<T>(const ApiResponse &)> result;
    // Awaited after an answer whose result is a success, with its value (none: nothing more).
    std::function<QCoro::Task<>(T)> delivered;
    // An answer arrived (none: nothing to note).
    std::function<void()> reached;
    // A request that failed in a way this accepts is written locally instead, through `queued` (or `local` when
    // that is none). None: the failure is the result.
    std::function<bool(const ApiError &)> queuesOn;
    std::function<QCoro::Task<ApiResult<T>>()> queued;
};

// The local write of a write: the rows and their operations in one Outbox transaction, owned by ownerEmail; true
// when written, the database's failure (or notOpenError) as the service reports it otherwise.
QCoro::Task<ApiResult<bool>> writeLocally(OfflineDb *db, QString ownerEmail, Outbox::Write<void> write,
                                          const char *name);

// The local write when localFirst; else the request and its result.
template<typename T> QCoro::Task<ApiResult<T>> write(bool localFirst, Write<T> write)
{
    if (localFirst)
        co_return co_await write.local();
    const ApiResult<ApiResponse> answer = co_await write.request();
    if (!answer) {
        if (!write.queuesOn || !write.queuesOn(*answer.error))
            co_return ApiResult<T>::failure(*answer.error);
        const std::function<QCoro::Task<ApiResult<T>>()> &instead = write.queued ? write.queued : write.local;
        co_return co_await instead();
    }
    if (write.reached)
        write.reached();
    ApiResult<T> result = write.result(*answer.data);
    if (result.ok() && result.data && write.delivered)
        co_await write.delivered(*result.data);
    co_return result;
}
} // namespace OfflineFirst
