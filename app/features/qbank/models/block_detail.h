#pragma once

#include "features/qbank/models/block_response.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

// A block with its question ids in block order and its stored answers.
struct BlockDetail {
    QString id;
    QString step;
    QList<qint64> questionIds;
    QList<BlockResponse> responses;

    static BlockDetail fromJson(const nlohmann::ordered_json &map);
    // A local_blocks row (question_ids as JSON list text, NULL for none) and its local_responses rows.
    static BlockDetail fromLocalRows(const nlohmann::ordered_json &block,
                                     const std::vector<nlohmann::ordered_json> &responses);
};
