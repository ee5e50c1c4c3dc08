/*
 * Brings a stored block back to life: its timer, the texts for time and date, and the starting
 * state of the quiz screen. mergeTimers comes first and settles one timer per exam block;
 * remainingSeconds and restore then work from such a timer. For an unfinished block the presence
 * of a timer decides between timed and tutor mode.
 */
#include "features/qbank/presentation/block_restore.h"

#include "core/util/local_time.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace block_restore {

QMap<QString, Timer> mergeTimers(const QList<BlockRecord> &blocks, QMap<QString, Timer> stored)
{
    for (const BlockRecord &block : blocks) {
        // Other blocks get no new entry, and one already stored stays as it is.
        if (!block.isExamMode)
            continue;
        const auto known = stored.constFind(block.id);
        const bool has = known != stored.cend();
        Timer merged;
        const bool blockSecs =
            block.secPerQuestion && std::isfinite(*block.secPerQuestion) && *block.secPerQuestion > 0;
        // The block's own pace wins when it is finite and above zero, then the stored one, then 90
        // seconds.
        merged.secPerQ = blockSecs ? *block.secPerQuestion : has ? known->secPerQ : 90.0;
        merged.reveal = has && known->reveal;
        // The larger time wins, so neither source can turn the clock back: 300 on the block and
        // 420 stored give 420.
        merged.elapsed = std::max(block.elapsedSeconds.value_or(0), has ? known->elapsed : 0);
        stored.insert(block.id, merged);
    }
    return stored;
}

std::optional<qint64> remainingSeconds(const BlockRecord &block, const std::optional<Timer> &timer)
{
    if (!timer || block.completedAt)
        return std::nullopt;
    // 40 questions at 90 seconds make 3600; with 100 elapsed, 3500 are left, which clockText
    // writes as "58:20".
    const double limitReal = std::round(timer->secPerQ * double(block.totalQuestions));
    // Casting a double that qint64 cannot hold is undefined, so NaN and infinity become 0 and
    // large limits are capped first.
    const qint64 limit = std::isfinite(limitReal) && limitReal > 0 ? qint64(std::min(limitReal, 9.0e15)) : 0;
    return std::clamp<qint64>(limit - timer->elapsed, 0, limit);
}

QString clockText(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    const qint64 hours = s / 3600;
    // Minutes and seconds are padded to two digits, hours are not: 3725 gives "1:02:05".
    const QString mmss =
        u"%1:%2"_s.arg(qlonglong((s % 3600) / 60), 2, 10, QChar(u'0')).arg(qlonglong(s % 60), 2, 10, QChar(u'0'));
    return hours >= 1 ? QString::number(hours) + u':' + mmss : mmss;
}

QString dateText(const QString &iso)
{
    if (iso.isEmpty())
        return u"Unknown date"_s;
    const std::optional<QDateTime> when = LocalTime::parseIso(iso);
    // A text that cannot be parsed is shown unchanged.
    if (!when)
        return iso;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(when->toLocalTime(), u"MMM d, yyyy  h:mm AP"_s);
}

namespace {
// "3,5" without "|" and with whole numbers between the commas: the numbers, duplicates merged.
std::optional<InsertionOrderedSet<qint64>> picksOf(const QString &text)
{
    // A comma is required, so a lone "3" is not a set of picks and restore keeps it as a text
    // answer.
    if (!text.contains(u',') || text.contains(u'|'))
        return std::nullopt;
    InsertionOrderedSet<qint64> picks;
    for (const QString &part : text.split(u',')) {
        bool ok = false;
        const qint64 n = part.trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        picks.insert(n);
    }
    return picks;
}
} // namespace

// Sorts each response by its form: a chosen answer id first, then a list of picks, then plain
// text. Answers hold one number per question, so picks and texts are also kept in maps of their
// own.
QuizScreenArgs restore(const QBankModel &bank, const BlockRecord &block, const BlockDetail &detail,
                       const std::optional<Timer> &timer, const std::optional<Filters> &filters)
{
    InsertionOrderedMap<qint64, qint64> answers;
    InsertionOrderedMap<qint64, InsertionOrderedSet<qint64>> picks;
    InsertionOrderedSet<qint64> revealed;
    InsertionOrderedMap<qint64, QuizTextAnswer> texts;
    InsertionOrderedMap<qint64, bool> correctness;
    QSet<qint64> answered;
    qint64 correctCount = 0;
    for (const BlockResponse &r : detail.responses) {
        const qint64 q = r.questionId;
        answered.insert(q);
        correctness.insert(q, r.isCorrect);
        if (r.selectedAnswerId) {
            answers.insert(q, *r.selectedAnswerId);
        } else if (const std::optional<InsertionOrderedSet<qint64>> set = picksOf(r.selectedAnswer)) {
            // The single number is the first pick when correct, else 0: a correct "3,5" gives 3.
            // The set cannot be empty, because picksOf succeeds only when every part is a number.
            answers.insert(q, r.isCorrect ? *set->begin() : 0);
            picks.insert(q, *set);
        } else if (!r.selectedAnswer.isEmpty()) {
            // Text has no answer id, so -1 stands for correct and 0 for wrong.
            answers.insert(q, r.isCorrect ? -1 : 0);
            texts.insert(q, QuizTextAnswer{r.isCorrect, r.selectedAnswer});
        } else {
            // An empty response still counts as answered when the start is chosen, but it is
            // neither revealed nor added to the correct count.
            continue;
        }
        revealed.insert(q);
        if (r.isCorrect)
            ++correctCount;
    }

    const bool completed = block.completedAt.has_value();
    const bool timed = timer.has_value() && !completed;
    qint64 start = 0;
    if (!completed) {
        // Starts at the first question without a response: ids 7, 8, 9 with responses to 7 and 8
        // give index 2. When all have one, it stays 0.
        for (qsizetype i = 0; i < detail.questionIds.size(); ++i) {
            if (!answered.contains(detail.questionIds.at(i))) {
                start = i;
                break;
            }
        }
    }
    const bool reveal = timed && timer->reveal;
    // A timed block that does not reveal answers keeps them, but none starts out revealed.
    if (timed && !reveal)
        revealed = {};

    QuizScreenArgs a;
    a.bank = bank;
    a.blockId = detail.id;
    a.questionIds = detail.questionIds;
    a.mode = timed ? u"timed"_s : u"tutor"_s;
    a.initialAnswers = std::move(answers);
    a.initialSataPicks = std::move(picks);
    a.initialRevealed = std::move(revealed);
    a.initialTextAnswers = std::move(texts);
    a.initialCorrectCount = correctCount;
    a.initialCorrectness = std::move(correctness);
    a.completed = completed;
    if (filters) {
        a.subjects = filters->subjects;
        a.systems = filters->systems;
        a.qids = filters->qids;
    }
    a.startIndex = start;
    if (timed)
        a.secPerQ = timer->secPerQ;
    a.revealAnswers = reveal;
    a.elapsedSeconds = timed ? timer->elapsed : 0;
    return a;
}

} // namespace block_restore
