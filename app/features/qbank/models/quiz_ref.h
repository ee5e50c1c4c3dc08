#pragma once

#include "features/qbank/models/model_json.h"

#include <QString>

// A reference listed under a question's explanation.
struct QuizRef {
    QString refTitle;
    QString refLink;

    static QuizRef fromJson(const nlohmann::ordered_json &map)
    {
        return {ModelJson::text(ModelJson::at(map, "refTitle")), ModelJson::text(ModelJson::at(map, "refLink"))};
    }
    friend bool operator==(const QuizRef &, const QuizRef &) = default;
};
