/*
 * Turns one search hit from JSON into a plain value: an id that yields no integer becomes 0, and
 * both texts are trimmed.
 */
#include "features/qbank/models/question_search_result.h"

#include "core/util/json_read.h"

QuestionSearchResult QuestionSearchResult::fromJson(const nlohmann::ordered_json &map)
{
    return {JsonRead::integer(JsonRead::at(map, "id")).value_or(0),
            JsonRead::text(JsonRead::at(map, "title"), JsonRead::kWholeAsInteger).trimmed(),
            JsonRead::text(JsonRead::at(map, "snippet"), JsonRead::kWholeAsInteger).trimmed()};
}
