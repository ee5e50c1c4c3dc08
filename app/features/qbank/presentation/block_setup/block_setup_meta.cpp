#include "features/qbank/presentation/block_setup/block_setup_meta.h"

#include "core/api/api_client.h"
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

QCoro::Task<ApiResult<BlockSetupMeta>> fetchBlockSetupMeta(qint64 step)
{
    RequestOptions options;
    options.query = {{u"step"_s, QString::number(step)}};
    const QString path = u"/api/meta"_s;
    const ApiResult<ApiResponse> answer = co_await ApiClient::instance().get(path, options);
    if (!answer.ok())
        co_return ApiResult<BlockSetupMeta>::failure(*answer.error);
    const std::optional<Json> body = ServiceAnswer::object(*answer.data);
    if (!body)
        co_return ApiResult<BlockSetupMeta>::failure(ServiceAnswer::answerError(*answer.data));
    std::optional<BlockSetupMeta> meta = BlockSetupMeta::fromJson(*body);
    if (!meta)
        co_return ApiResult<BlockSetupMeta>::failure(ServiceAnswer::shapeError(u"metadata"_s));
    co_return ApiResult<BlockSetupMeta>::success(std::move(*meta));
}
