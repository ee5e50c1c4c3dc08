#pragma once

#include <QString>

// One search hit: a question of a bank with an excerpt of its text. Built from the study service's search answer or
// by the offline search index.
struct QuestionSearchResult {
    int id = 0;
    QString title;
    QString snippet;

    friend bool operator==(const QuestionSearchResult &, const QuestionSearchResult &) = default;
};
