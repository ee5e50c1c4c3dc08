/*
 * Turns a bank's catalogue metadata into the plain structs the setup screen works with, and wraps
 * the repository call so that a null repository, a failed answer and an answer without data each
 * come back as a failure result.
 */
#include "features/qbank/presentation/block_setup/block_setup_meta.h"

#include "features/qbank/domain/repositories/qbank_repository.h"
#include "core/api/service_answer.h"

using namespace Qt::StringLiterals;

BlockSetupMeta blockSetupMetaOf(const QBankMeta &meta)
{
    BlockSetupMeta out;
    out.total = meta.total;
    for (const MetaSubject &subject : meta.subjects)
        out.subjects.append({subject.id, subject.name, subject.count});
    for (const MetaSystem &system : meta.systems)
        out.systems.append({system.id, system.name, system.count});
    for (const MetaSystemGroup &group : meta.systemGroups) {
        SetupSystemGroup g{group.group, {}, group.total};
        for (const MetaSystem &system : group.items)
            g.items.append({system.id, system.name, system.count});
        out.systemGroups.append(std::move(g));
    }
    return out;
}

QCoro::Task<ApiResult<BlockSetupMeta>> loadBlockSetupMeta(QBankRepository *repository, qint64 step)
{
    if (!repository)
        co_return ApiResult<BlockSetupMeta>::failure(ServiceAnswer::shapeError(u"no bank repository"_s));
    const ApiResult<QBankMeta> answer = co_await repository->getMeta(step);
    // The repository's own error is passed on unchanged, so its message can reach the screen.
    if (!answer.ok())
        co_return ApiResult<BlockSetupMeta>::failure(*answer.error);
    // An ok answer can still carry no data; this check keeps the dereference below from reading an
    // empty optional.
    if (!answer.data)
        co_return ApiResult<BlockSetupMeta>::failure(ApiError{0, QString(), u"unknown"_s, {}});
    co_return ApiResult<BlockSetupMeta>::success(blockSetupMetaOf(*answer.data));
}
