#include "features/qbank/models/block_response.h"

#include "features/qbank/models/model_json.h"

using ModelJson::at;

BlockResponse BlockResponse::fromJson(const nlohmann::ordered_json &map)
{
    BlockResponse r;
    r.questionId = ModelJson::integer(at(map, "question_id")).value_or(0);
    r.selectedAnswer = ModelJson::text(at(map, "selected_answer"));
    r.selectedAnswerId = ModelJson::integer(at(map, "selected_answer_id"));
    r.isCorrect = ModelJson::isTrue(at(map, "is_correct"));
    return r;
}

BlockResponse BlockResponse::fromLocalRow(const nlohmann::ordered_json &row)
{
    BlockResponse r = fromJson(row);
    r.isCorrect = ModelJson::integer(at(row, "is_correct")).value_or(0) == 1;
    return r;
}
