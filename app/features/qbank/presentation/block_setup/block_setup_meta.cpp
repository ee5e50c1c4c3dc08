#include "features/qbank/presentation/block_setup/block_setup_meta.h"

#include "features/qbank/domain/repositories/qbank_repository.h"
#include "core/api/service_answer.h"
#include "core/util/json_read.h"

using namespace Qt::StringLiterals;

namespace {
using Json = nlohmann::ordered_json;

QList<SetupSubject> entriesOf(const Json &list)
{
    QList<SetupSubject> entries;
    for (const Json &item : JsonRead::objects(list)) {
        const std::optional<qint64> id = JsonRead::integer(JsonRead::at(item, "id"));
        if (!id)
            continue;
        entries.append({*id, JsonRead::text(JsonRead::at(item, "name")),
                        JsonRead::integer(JsonRead::at(item, "count")).value_or(0)});
    }
    return entries;
}
} // namespace

std::optional<BlockSetupMeta> BlockSetupMeta::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    BlockSetupMeta meta;
    meta.total = JsonRead::integer(JsonRead::at(json, "total")).value_or(0);
    meta.subjects = entriesOf(JsonRead::at(json, "subjects"));
    meta.systems = entriesOf(JsonRead::at(json, "systems"));
    for (const Json &group : JsonRead::objects(JsonRead::at(json, "system_groups"))) {
        meta.systemGroups.append({JsonRead::text(JsonRead::at(group, "group")), entriesOf(JsonRead::at(group, "items")),
                                  JsonRead::integer(JsonRead::at(group, "total")).value_or(0)});
    }
    return meta;
}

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
    if (!answer.ok())
        co_return ApiResult<BlockSetupMeta>::failure(*answer.error);
    if (!answer.data)
        co_return ApiResult<BlockSetupMeta>::failure(ApiError{0, QString(), u"unknown"_s, {}});
    co_return ApiResult<BlockSetupMeta>::success(blockSetupMetaOf(*answer.data));
}
