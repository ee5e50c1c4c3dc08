#include "features/qbank/models/question_search_result.h"

#include "features/qbank/models/model_json.h"

QuestionSearchResult QuestionSearchResult::fromJson(const nlohmann::ordered_json &map)
{
    return {ModelJson::integer(ModelJson::at(map, "id")).value_or(0),
            ModelJson::text(ModelJson::at(map, "title")).trimmed(),
            ModelJson::text(ModelJson::at(map, "snippet")).trimmed()};
}
