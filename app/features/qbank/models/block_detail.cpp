#include "features/qbank/models/block_detail.h"

#include "features/qbank/models/model_json.h"

using ModelJson::at;

namespace {
QList<qint64> integers(const nlohmann::ordered_json &list)
{
    QList<qint64> values;
    if (!list.is_array())
        return values;
    for (const auto &item : list) {
        if (const auto value = ModelJson::integer(item))
            values.append(*value);
    }
    return values;
}
} // namespace

BlockDetail BlockDetail::fromJson(const nlohmann::ordered_json &map)
{
    BlockDetail d;
    d.id = ModelJson::text(at(map, "id"));
    d.step = ModelJson::text(at(map, "step"));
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
    const auto serverId = ModelJson::anyText(at(block, "server_id"));
    d.id = serverId ? *serverId : ModelJson::text(at(block, "local_id"));
    d.step = ModelJson::text(at(block, "step_key"));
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
