#include "features/qbank/models/block_detail.h"

#include "core/util/json_read.h"

using JsonRead::at;

namespace {
QList<qint64> integers(const nlohmann::ordered_json &list)
{
    QList<qint64> values;
    if (!list.is_array())
        return values;
    for (const auto &item : list) {
        if (const auto value = JsonRead::integer(item))
            values.append(*value);
    }
    return values;
}
} // namespace

BlockDetail BlockDetail::fromJson(const nlohmann::ordered_json &map)
{
    BlockDetail d;
    d.id = JsonRead::idText(at(map, "id"), JsonRead::kWholeAsInteger);
    d.step = JsonRead::idText(at(map, "step"), JsonRead::kWholeAsInteger);
    d.questionIds = integers(at(map, "question_ids"));
    const auto &responses = at(map, "responses");
    if (responses.is_array()) {
        for (const auto &item : responses) {
            if (item.is_object())
                d.responses.append(BlockResponse::fromJson(item));
        }
    }
    return d;
}

BlockDetail BlockDetail::fromLocalRows(const nlohmann::ordered_json &block,
                                       const std::vector<nlohmann::ordered_json> &responses)
{
    BlockDetail d;
    // A block the service knows goes by its server id, one made here by its local id.
    const nlohmann::ordered_json &serverId = at(block, "server_id");
    d.id = JsonRead::idText(serverId.is_null() ? at(block, "local_id") : serverId, JsonRead::kWholeAsInteger);
    d.step = JsonRead::idText(at(block, "step_key"), JsonRead::kWholeAsInteger);
    const auto &stored = at(block, "question_ids");
    if (stored.is_string()) {
        const auto parsed = nlohmann::ordered_json::parse(stored.get<std::string>(), nullptr, false);
        d.questionIds = integers(parsed);
    } else {
        d.questionIds = integers(stored);
    }
    for (const auto &row : responses)
        d.responses.append(BlockResponse::fromLocalRow(row));
    return d;
}
