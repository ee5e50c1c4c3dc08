#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// One answer option of a question, with its letter by position.
struct QuizAnswer {
    qint64 id = 0;
    QString letter;
    QString answerText;

    // answerText is taken as given; the question model prepares the HTML before it builds its answers.
    static QuizAnswer fromJson(const nlohmann::ordered_json &map, int index);
    // "A" to "H" for positions 0 to 7, then the 1-based position ("9", "10", ...).
    static QString letterFor(int index);
};
