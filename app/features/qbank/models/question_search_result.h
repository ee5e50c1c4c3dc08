#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// One search hit: the question id, its title and a plain-text snippet around the match.
struct QuestionSearchResult {
    qint64 id = 0;
    QString title;
    QString snippet;

    static QuestionSearchResult fromJson(const nlohmann::ordered_json &map);
    friend bool operator==(const QuestionSearchResult &, const QuestionSearchResult &) = default;
};
