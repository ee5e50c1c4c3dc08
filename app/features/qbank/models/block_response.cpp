#include "features/qbank/models/block_response.h"

#include "core/util/json_read.h"

using JsonRead::at;

BlockResponse BlockResponse::fromJson(const nlohmann::ordered_json &map)
{
    BlockResponse r;
    r.questionId = JsonRead::integer(at(map, "question_id")).value_or(0);
    r.selectedAnswer = JsonRead::text(at(map, "selected_answer"), JsonRead::kWholeAsInteger);
    r.selectedAnswerId = JsonRead::integer(at(map, "selected_answer_id"));
    r.isCorrect = JsonRead::isTrue(at(map, "is_correct"));
    return r;
}

BlockResponse BlockResponse::fromLocalRow(const nlohmann::ordered_json &row)
{
    BlockResponse r = fromJson(row);
    r.isCorrect = JsonRead::integer(at(row, "is_correct")).value_or(0) == 1;
    return r;
}
