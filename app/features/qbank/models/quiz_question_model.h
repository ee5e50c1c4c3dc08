#pragma once

#include "features/qbank/models/quiz_answer.h"
#include "features/qbank/models/quiz_ref.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

// One question with its answers, correct answer(s), explanation, media names, subject and system and the peer
// statistics, its HTML prepared for display (hint cut out, media links absolute, answer colours stripped).
struct QuizQuestion {
    // No correct answer, one answer id, or the ids of a select-all-that-apply question.
    using CorrectAnswer = std::variant<std::monostate, qint64, QList<qint64>>;

    qint64 id = 0;
    QString title;
    QString question;
    QList<QuizAnswer> answers;
    CorrectAnswer corrAns;
    bool isSATA = false;
    QString explanation;
    std::optional<QString> mediaName;
    QStringList otherMedias;
    std::optional<QString> subName;
    std::optional<QString> sysName;
    std::optional<qint64> pplTaken;
    std::optional<double> corrTaken;
    QList<QuizRef> refs;
    QString hint;

    // From a service object or a local question map (same keys). Links are made absolute on baseUrl, the active
    // base address at the time of parsing (Env when not given). Nothing, with the reason in *error, when "id" is not
    // a number, "answers" or "refs" holds a non-object, or a "corrAns" list holds a non-number.
    static std::optional<QuizQuestion> fromJson(const nlohmann::ordered_json &map, qint64 step,
                                                QString *error = nullptr,
                                                std::optional<QString> baseUrl = std::nullopt);

    bool hasRenderableContent() const;
    bool isCorrectAnswer(qint64 answerId) const;
    bool isSetCorrect(const QSet<qint64> &picked) const;
    QString correctPercentText() const;
};
