#pragma once

#include "core/util/insertion_ordered.h"
#include "features/qbank/models/qbank_model.h"
#include "features/qbank/models/quiz_question_model.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// A stored answer of a resumed block that carries no option id: whether it was correct and its wording (the text of
// the chosen option, or of several options joined by "|").
struct QuizTextAnswer {
    bool isCorrect = false;
    QString text;
};

// What the quiz player is built with by every opener, in the player's order. The openers hand it to the quiz route
// as toVariantMap(); the screen hands those values back and the player reads them with fromVariantMap(), which also
// takes what QML made of them (maps with text keys, lists of numbers).
struct QuizScreenArgs {
    QBankModel bank;
    QString blockId;
    QList<qint64> questionIds;
    QString mode;
    // An answer id (1 or more), or for a stored text answer -1 (it was correct) or 0 (it was wrong).
    std::optional<InsertionOrderedMap<qint64, qint64>> initialAnswers;
    std::optional<InsertionOrderedMap<qint64, InsertionOrderedSet<qint64>>> initialSataPicks;
    std::optional<InsertionOrderedSet<qint64>> initialRevealed;
    std::optional<InsertionOrderedMap<qint64, QuizTextAnswer>> initialTextAnswers;
    std::optional<qint64> initialCorrectCount;
    std::optional<InsertionOrderedMap<qint64, bool>> initialCorrectness;
    bool completed = false;
    QString subjects;
    QString systems;
    QString qids;
    qint64 startIndex = 0;
    // Seconds per question of a timed block; none (also for anything that is not a finite number above 0) means no
    // limit.
    std::optional<double> secPerQ;
    bool revealAnswers = false;
    qint64 elapsedSeconds = 0;
    // Questions the opener already loaded, in its order.
    std::optional<QList<QuizQuestion>> prefetched;

    // The names of the screen's properties, in order.
    static const QStringList &names();
    static QuizScreenArgs fromVariantMap(const QVariantMap &map);
    QVariantMap toVariantMap() const;
};

namespace quiz_variant {
// Readers of what an argument became on its way through QML (a JS value, a double, a text of digits).
QVariant plain(const QVariant &value);
std::optional<qint64> toId(const QVariant &value);
QList<qint64> toIds(const QVariant &value);
std::optional<QBankModel> toBank(const QVariant &value);
QVariantMap fromBank(const QBankModel &bank);
// Entries of a map argument: a map with text keys, or a list of [key, value] pairs (keys that are no id dropped).
QList<std::pair<qint64, QVariant>> entriesOf(const QVariant &value);
// A boolean only: anything else is none.
std::optional<bool> toBool(const QVariant &value);
} // namespace quiz_variant
