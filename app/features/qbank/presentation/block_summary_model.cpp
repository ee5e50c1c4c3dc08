/*
 * Sorts the answered questions of a block into correct and incorrect once, in the constructor, and
 * answers later queries from those results. Each answered id goes through verdict(), and the
 * outcome lands both in a set for lookups and in a list that keeps block order. The score, the
 * filtered lists and the subject breakdown read these, so they agree with each other. The static
 * functions need no instance and turn plain numbers into averages, theme tokens and texts.
 */
#include "features/qbank/presentation/block_summary_model.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

BlockSummaryModel::BlockSummaryModel(BlockSummaryInput input)
    : m_in(std::move(input))
{
    for (qint64 qid : m_in.questionIds) {
        // An id listed twice is settled at its first occurrence, so the id lists hold it once.
        if (isOmitted(qid) || m_correct.contains(qid) || m_incorrect.contains(qid))
            continue;
        if (verdict(qid)) {
            m_correct.insert(qid);
            m_correctIds.append(qid);
        } else {
            m_incorrect.insert(qid);
            m_incorrectIds.append(qid);
        }
    }
}

bool BlockSummaryModel::verdict(qint64 qid) const
{
    if (const auto live = m_in.correctness.constFind(qid); live != m_in.correctness.cend())
        return *live;
    // A stored entry without a value falls through to the answer itself instead of counting as
    // wrong.
    if (m_in.initialCorrectness) {
        if (const auto stored = m_in.initialCorrectness->constFind(qid);
            stored != m_in.initialCorrectness->cend() && stored->has_value())
            return **stored;
    }
    const auto answer = m_in.answers.constFind(qid);
    if (answer == m_in.answers.cend())
        return false;
    const auto question = m_in.questions.constFind(qid);
    if (question == m_in.questions.cend())
        return false;
    // This test follows the lookup, so -1 on a question that is not loaded still gives false.
    if (*answer == -1)
        return true;
    return question->isCorrectAnswer(*answer);
}

double BlockSummaryModel::scorePct() const
{
    // Avoids 0/0, which would give NaN.
    if (m_in.questionIds.isEmpty())
        return 0;
    return double(m_correctIds.size()) / double(m_in.questionIds.size()) * 100.0;
}

QList<qint64> BlockSummaryModel::filtered(Filter filter) const
{
    if (filter == Filter::all)
        return m_in.questionIds;
    // The set has no order, so the loop below walks the block and uses the set only for
    // membership.
    const QSet<qint64> &wanted = filter == Filter::correct ? m_correct : m_incorrect;
    QList<qint64> out;
    for (qint64 qid : m_in.questionIds) {
        if (wanted.contains(qid))
            out.append(qid);
    }
    return out;
}

QList<BlockSummaryModel::SubjectStat> BlockSummaryModel::subjects() const
{
    QList<SubjectStat> stats;
    // Holds indexes into stats, not pointers, because append may move the elements.
    QHash<QString, qsizetype> position;
    for (qint64 qid : m_in.questionIds) {
        const auto question = m_in.questions.constFind(qid);
        if (question == m_in.questions.cend())
            continue;
        const QString name =
            question->subName && !question->subName->trimmed().isEmpty() ? *question->subName : u"Other"_s;
        auto it = position.constFind(name);
        if (it == position.cend()) {
            it = position.insert(name, stats.size());
            stats.append(SubjectStat{name, 0, 0});
        }
        SubjectStat &stat = stats[*it];
        ++stat.total;
        if (m_correct.contains(qid))
            ++stat.correct;
    }
    std::stable_sort(stats.begin(), stats.end(),
                     [](const SubjectStat &a, const SubjectStat &b) { return a.total > b.total; });
    return stats;
}

double BlockSummaryModel::averagePct(const QList<qint64> &questionIds, const QHash<qint64, QuizQuestion> &questions)
{
    double sum = 0;
    int count = 0;
    for (qint64 qid : questionIds) {
        const auto question = questions.constFind(qid);
        // Requires a positive divisor and a finite numerator; a question failing this leaves both
        // sum and count alone.
        if (question == questions.cend() || !question->pplTaken || *question->pplTaken <= 0 || !question->corrTaken ||
            !std::isfinite(*question->corrTaken))
            continue;
        // Each question weighs the same: 30 of 40 and 1 of 4 give (75 + 25) / 2 = 50, however many
        // people answered.
        sum += *question->corrTaken / double(*question->pplTaken) * 100.0;
        ++count;
    }
    return count == 0 ? 0.0 : sum / count;
}

QString BlockSummaryModel::scoreToken(double pct)
{
    // A score of 74.6 reads "75%" but still gets the accent here.
    if (pct >= 75)
        return u"quizCorrect"_s;
    if (pct >= 50)
        return u"accent"_s;
    return u"scoreRed"_s;
}

QString BlockSummaryModel::shareToken(double share)
{
    if (share >= 0.75)
        return u"quizCorrect"_s;
    if (share >= 0.5)
        return u"accent"_s;
    return u"scoreBarRed"_s;
}

QString BlockSummaryModel::percentText(double pct)
{
    // Converting NaN or infinity to an integer is undefined, so both are caught first.
    if (!std::isfinite(pct))
        return u"0%"_s;
    return QString::number(qint64(std::round(pct))) + u'%';
}

QString BlockSummaryModel::formatTime(qint64 seconds)
{
    // Negative times count as 0. 3600 gives "1h 0m 0s": smaller units stay once a larger one
    // shows.
    const qint64 s = std::max<qint64>(seconds, 0);
    const qint64 hours = s / 3600;
    const qint64 minutes = (s % 3600) / 60;
    const qint64 secs = s % 60;
    if (hours >= 1)
        return u"%1h %2m %3s"_s.arg(hours).arg(minutes).arg(secs);
    if (minutes >= 1)
        return u"%1m %2s"_s.arg(minutes).arg(secs);
    return u"%1s"_s.arg(secs);
}

QString BlockSummaryModel::shortTitle(const QString &title)
{
    constexpr qsizetype limit = 80;
    if (title.size() <= limit)
        return title;
    qsizetype cut = limit;
    // If unit 80 opens a surrogate pair, the cut moves to 79 and drops the whole character.
    if (title.at(cut - 1).isHighSurrogate())
        --cut;
    return title.left(cut) + u'…';
}
