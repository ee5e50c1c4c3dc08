/*
 * Holds one reference and reads its title and link from JSON; both are stored as read, without
 * trimming or making the link absolute.
 */
#pragma once

#include "core/util/json_read.h"

#include <QString>

// A reference listed under a question's explanation.
struct QuizRef {
    QString refTitle;
    QString refLink;

    static QuizRef fromJson(const nlohmann::ordered_json &map)
    {
        return {JsonRead::text(JsonRead::at(map, "refTitle"), JsonRead::kWholeAsInteger),
                JsonRead::text(JsonRead::at(map, "refLink"), JsonRead::kWholeAsInteger)};
    }
    friend bool operator==(const QuizRef &, const QuizRef &) = default;
};
