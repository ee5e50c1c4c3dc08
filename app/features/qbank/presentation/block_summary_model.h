#pragma once

#include "features/qbank/models/quiz_question_model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What the quiz player hands the block summary, read into plain maps.
struct BlockSummaryInput {
    QList<qint64> questionIds;
    QHash<qint64, QuizQuestion> questions;
    // An answer id, -1 for a correct stored text answer, 0 for a wrong one without an id; no entry: not answered.
    QHash<qint64, qint64> answers;
    // The stored verdicts the player was opened with (an entry without a value gives no verdict).
    std::optional<QHash<qint64, std::optional<bool>>> initialCorrectness;
    // The verdicts settled while the block was played.
    QHash<qint64, bool> correctness;
};

// Every figure of a block's summary, worked out once from the player's maps: the verdicts (an answered question
// whose verdict cannot be worked out counts as incorrect, an unanswered one as neither), the score, the filtered
// lists, the subject breakdown and the texts.
class BlockSummaryModel {
public:
    enum class Filter { all, correct, incorrect };

    struct SubjectStat {
        QString name;
        qint64 total = 0;
        qint64 correct = 0;
        bool operator==(const SubjectStat &) const = default;
    };

    explicit BlockSummaryModel(BlockSummaryInput input);

    const BlockSummaryInput &input() const { return m_in; }
    // The first rule that answers: the live verdict, the stored one, no answer (false), question not loaded
    // (false), a stored correct text answer (-1: true), the question's own key.
    bool verdict(qint64 qid) const;
    bool isOmitted(qint64 qid) const { return !m_in.answers.contains(qid); }
    bool isCorrect(qint64 qid) const { return m_correct.contains(qid); }
    // In block order.
    const QList<qint64> &correctIds() const { return m_correctIds; }
    const QList<qint64> &incorrectIds() const { return m_incorrectIds; }
    qint64 answered() const { return m_correctIds.size() + m_incorrectIds.size(); }
    // Correct over every question of the block (omitted ones count), 0 for an empty block.
    double scorePct() const;
    QList<qint64> filtered(Filter filter) const;
    // Loaded questions only, by subject ("Other" without one), largest total first, ties in block order.
    QList<SubjectStat> subjects() const;

    // The mean share of other users who answered right, over the block's questions found in `questions` that
    // carry peer figures; 0 with none.
    static double averagePct(const QList<qint64> &questionIds, const QHash<qint64, QuizQuestion> &questions);
    // The theme token of a score: green from 75, the accent from 50, red below (the unrounded value decides).
    static QString scoreToken(double pct);
    // The token of a subject's share: green from 0.75, the accent from 0.5, a lighter red below.
    static QString shareToken(double share);
    // Rounded to the nearest integer, halves away from zero, with "%".
    static QString percentText(double pct);
    // "1h 2m 5s", "2m 5s", "42s".
    static QString formatTime(qint64 seconds);
    // A title over 80 UTF-16 units cut to 80 and "…" (never inside a surrogate pair).
    static QString shortTitle(const QString &title);

private:
    BlockSummaryInput m_in;
    QList<qint64> m_correctIds;
    QList<qint64> m_incorrectIds;
    QSet<qint64> m_correct;
    QSet<qint64> m_incorrect;
};
