#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One stored answer of a block: the chosen answer id as text (ids joined by commas for select-all-that-apply).
struct BlockResponse {
    qint64 questionId = 0;
    QString selectedAnswer;
    std::optional<qint64> selectedAnswerId;
    bool isCorrect = false;

    static BlockResponse fromJson(const nlohmann::ordered_json &map);
    // A local_responses row: is_correct is the integer 0 or 1.
    static BlockResponse fromLocalRow(const nlohmann::ordered_json &row);
};
