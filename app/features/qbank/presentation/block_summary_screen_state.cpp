/*
 * Turns the argument map of the block summary screen into a BlockSummaryModel and the rows, texts
 * and counts shown from it. The model is built once, by the first setArguments() call or by
 * ensureModel() with an empty map, and later arguments are ignored. onStart() then launches up to
 * two background loads, the reasons for wrong answers and the peer average, which fill in their
 * part when they succeed and otherwise leave the screen as it was. Changing the filter rebuilds
 * only the question rows; the model stays untouched.
 */
#include "features/qbank/presentation/block_summary_screen_state.h"

#include "core/platform/clipboard.h"
#include "core/ui/snackbar_host.h"
#include "features/qbank/domain/repositories/quiz_repository.h"
#include "features/qbank/presentation/quiz_screen_args.h"
#include "features/stats/data/stats_repository.h"

#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
using namespace quiz_variant;

// Accepts a list, map or hash of questions, or a list of variants, and keys the result by each
// question's own id. The keys of an incoming map are not used, and for a repeated id the last
// question wins. Variants holding another type are skipped.
QHash<qint64, QuizQuestion> questionsOf(const QVariant &raw)
{
    const QVariant value = plain(raw);
    QHash<qint64, QuizQuestion> out;
    const auto add = [&out](const QuizQuestion &q) { out.insert(q.id, q); };
    if (value.metaType() == QMetaType::fromType<QList<QuizQuestion>>()) {
        for (const QuizQuestion &q : value.value<QList<QuizQuestion>>())
            add(q);
    } else if (value.metaType() == QMetaType::fromType<QMap<qint64, QuizQuestion>>()) {
        for (const QuizQuestion &q : value.value<QMap<qint64, QuizQuestion>>())
            add(q);
    } else if (value.metaType() == QMetaType::fromType<QHash<qint64, QuizQuestion>>()) {
        for (const QuizQuestion &q : value.value<QHash<qint64, QuizQuestion>>())
            add(q);
    } else {
        for (const QVariant &item : value.toList()) {
            if (item.metaType() == QMetaType::fromType<QuizQuestion>())
                add(item.value<QuizQuestion>());
        }
    }
    return out;
}

// The member pointer ties a reason to its counter in ReflectionBreakdown, so one loop can build
// all the rows.
struct ReasonLook {
    const char *key;
    QString label;
    QString tone;
    qint64 ReflectionBreakdown::*count;
};

// The order here is the order of the rows on screen.
const ReasonLook kReasons[] = {
    {"knowledge_gap", u"New Knowledge"_s, u"quizWrong"_s, &ReflectionBreakdown::knowledgeGap},
    {"memory_lapse", u"Memory Lapse"_s, u"reasonMemoryLapse"_s, &ReflectionBreakdown::memoryLapse},
    {"misread", u"Misread / Trap"_s, u"accent"_s, &ReflectionBreakdown::misread},
    {"self_doubt", u"Changed Answer"_s, u"reasonSelfDoubt"_s, &ReflectionBreakdown::selfDoubt},
};

QString joinIds(const QList<qint64> &ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(u", "_s);
}
} // namespace

BlockSummaryScreenState::BlockSummaryScreenState(QObject *parent)
    : ScreenController(parent)
{
}

BlockSummaryScreenState::BlockSummaryScreenState(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
}

BlockSummaryScreenState::~BlockSummaryScreenState() = default;

void BlockSummaryScreenState::setArguments(const QVariantMap &arguments)
{
    // The first call wins, even one with an empty map, so the real arguments must arrive before
    // onStart() or a copy action forces an empty model.
    if (m_model)
        return;
    m_arguments = arguments;
    // Values that cannot be read fall back to a default bank here and to 0 seconds below.
    m_bank = toBank(arguments.value(u"bank"_s)).value_or(QBankModel{});
    m_mode = plain(arguments.value(u"mode"_s)).toString();
    m_elapsed = toId(arguments.value(u"elapsedSeconds"_s)).value_or(0);
    m_subjectsText = plain(arguments.value(u"subjects"_s)).toString();
    m_systemsText = plain(arguments.value(u"systems"_s)).toString();
    m_qidsText = plain(arguments.value(u"qids"_s)).toString();

    BlockSummaryInput in;
    in.questionIds = toIds(arguments.value(u"questionIds"_s));
    in.questions = questionsOf(arguments.value(u"questions"_s));
    for (const auto &[qid, v] : entriesOf(arguments.value(u"answers"_s))) {
        // An answer that cannot be read gets no entry, which makes its question count as omitted.
        if (const std::optional<qint64> answer = toId(v))
            in.answers.insert(qid, *answer);
    }
    const QVariant initial = plain(arguments.value(u"initialCorrectness"_s));
    // Without a stored map the optional stays empty, and verdict() skips that rule altogether.
    if (initial.isValid() && !initial.isNull()) {
        QHash<qint64, std::optional<bool>> stored;
        for (const auto &[qid, v] : entriesOf(initial))
            stored.insert(qid, toBool(v));
        in.initialCorrectness = std::move(stored);
    }
    for (const auto &[qid, v] : entriesOf(arguments.value(u"correctness"_s))) {
        // Live verdicts outrank all others, so only readable ones may enter; a dropped one leaves
        // the decision to the stored verdict or the answer.
        if (const std::optional<bool> verdict = toBool(v))
            in.correctness.insert(qid, *verdict);
    }
    // The input is moved away here; from now on it is read through m_model->input().
    m_model = std::make_unique<BlockSummaryModel>(std::move(in));
    m_pills.replaceAll(block_pills::pillsFor(m_subjectsText, m_systemsText, m_qidsText));

    QList<BlockSummarySubjectRow> subjectRows;
    for (const BlockSummaryModel::SubjectStat &s : m_model->subjects()) {
        // The share runs from 0 to 1 and only the text needs it times 100: 3 of 4 gives 0.75,
        // "75%" and "3 / 4 correct".
        const double share = s.total > 0 ? double(s.correct) / double(s.total) : 0.0;
        subjectRows.append({s.name, BlockSummaryModel::percentText(share * 100.0), share,
                            u"%1 / %2 correct"_s.arg(s.correct).arg(s.total), BlockSummaryModel::shareToken(share)});
    }
    m_subjects.replaceAll(std::move(subjectRows));
    const QHash<qint64, QuizQuestion> &questions = m_model->input().questions;
    // With no questions handed over there is nothing to average yet; onStart() fetches them for
    // that case.
    if (!questions.isEmpty())
        m_avgPct = BlockSummaryModel::averagePct(m_model->input().questionIds, questions);
    rebuildRows();
    // Emitted last, so that a reader reacting to it finds the model and all rows in place.
    Q_EMIT changed();
}

// Guarantees a model to the callers that dereference m_model without a test of their own.
void BlockSummaryScreenState::ensureModel()
{
    if (!m_model)
        setArguments({});
}

void BlockSummaryScreenState::onStart()
{
    ensureModel();
    // The reasons are asked for incorrect questions only, so a block without any skips the
    // request.
    if (!m_model->incorrectIds().isEmpty())
        launch(u"block summary reasons"_s, LaunchOptions{.showsLoading = false},
               &BlockSummaryScreenState::loadReflections);
    // Runs only when ids came without their questions, the case in which setArguments() could not
    // work out the average.
    if (m_model->input().questions.isEmpty() && !m_model->input().questionIds.isEmpty())
        launch(u"block summary peer average"_s, LaunchOptions{.showsLoading = false},
               &BlockSummaryScreenState::loadAvgPct);
}

QCoro::Task<> BlockSummaryScreenState::loadReflections(ScreenRun<BlockSummaryScreenState> self)
{
    StatsRepository *stats = self->services().stats.get();
    if (!stats)
        co_return;
    // Key and ids are copied out of the screen because the call below takes them by move.
    QString key = self->m_bank.key;
    std::optional<QList<qint64>> ids = self->m_model->incorrectIds();
    const std::optional<ReflectionBreakdown> breakdown = co_await stats->getReflections(std::move(key), std::move(ids));
    // self is tested after the wait, before anything is written through it. Requiring a positive
    // total also keeps the division below valid and the badge hidden when nothing is tagged.
    if (!self || !breakdown || breakdown->total <= 0)
        co_return;
    self->m_reflections = breakdown;
    QList<BlockSummaryReasonRow> rows;
    for (const ReasonLook &reason : kReasons) {
        const qint64 count = (*breakdown).*reason.count;
        if (count <= 0)
            continue;
        // Shares are taken of the total the breakdown reports, not of the sum of the rows: 3 of 12
        // gives 0.25 and the text "3  (25%)".
        const double share = double(count) / double(breakdown->total);
        rows.append({QString::fromLatin1(reason.key), reason.label,
                     QString::number(count) + u"  ("_s + BlockSummaryModel::percentText(share * 100.0) + u')', share,
                     reason.tone});
    }
    self->m_reasons.replaceAll(std::move(rows));
    Q_EMIT self->changed();
}

QCoro::Task<> BlockSummaryScreenState::loadAvgPct(ScreenRun<BlockSummaryScreenState> self)
{
    QuizRepository *quiz = self->services().quiz.get();
    if (!quiz)
        co_return;
    // This copy is needed again after the wait, to average over the same ids that were requested.
    QList<qint64> ids = self->m_model->input().questionIds;
    const qint64 step = self->m_bank.step;
    QString key = self->m_bank.key;
    const ApiResult<QList<QuizQuestion>> fetched = co_await quiz->getQuestionsForBlock(ids, step, std::move(key));
    // A failed fetch ends quietly and the average keeps its earlier value.
    if (!self || !fetched)
        co_return;
    QHash<qint64, QuizQuestion> byId;
    for (const QuizQuestion &q : *fetched.data)
        byId.insert(q.id, q);
    const double avg = BlockSummaryModel::averagePct(ids, byId);
    // averagePct() returns 0 when no question carries peer figures, so 0 is treated as no result
    // and nothing is signalled.
    if (avg > 0) {
        self->m_avgPct = avg;
        Q_EMIT self->changed();
    }
}

// Like the other getters here it can be read before the arguments arrive, and then gives 0.
int BlockSummaryScreenState::questionCount() const
{
    return m_model ? int(m_model->input().questionIds.size()) : 0;
}

// 40 questions in 3725 seconds give "40 Questions  •  1h 2m 5s".
QString BlockSummaryScreenState::headerLine() const
{
    return QString::number(questionCount()) + u" Questions  •  "_s + BlockSummaryModel::formatTime(m_elapsed);
}

QString BlockSummaryScreenState::modeLine() const
{
    // Any mode other than exactly "tutor", an empty one included, reads as timed.
    const QString mode = m_mode == u"tutor"_s ? u"Tutor Mode"_s : u"Timed Mode"_s;
    return mode + u"  •  Answered: "_s + QString::number(m_model ? m_model->answered() : 0);
}

QString BlockSummaryScreenState::scoreText() const
{
    return BlockSummaryModel::percentText(m_model ? m_model->scorePct() : 0);
}

QString BlockSummaryScreenState::scoreTone() const
{
    return BlockSummaryModel::scoreToken(m_model ? m_model->scorePct() : 0);
}

// The second number is the whole block, omitted questions included, which matches the base of the
// score.
QString BlockSummaryScreenState::correctText() const
{
    return QString::number(correctCount()) + u'/' + QString::number(questionCount());
}

int BlockSummaryScreenState::correctCount() const
{
    return m_model ? int(m_model->correctIds().size()) : 0;
}

int BlockSummaryScreenState::incorrectCount() const
{
    return m_model ? int(m_model->incorrectIds().size()) : 0;
}

BlockSummaryModel::Filter BlockSummaryScreenState::modelFilter() const
{
    switch (m_filter) {
    case Correct:
        return BlockSummaryModel::Filter::correct;
    case Incorrect:
        return BlockSummaryModel::Filter::incorrect;
    default:
        return BlockSummaryModel::Filter::all;
    }
}

void BlockSummaryScreenState::setFilter(int filter)
{
    // Unknown numbers become All before the comparison, so an invalid value while All is active
    // changes nothing and emits nothing.
    const int wanted = filter == Correct || filter == Incorrect ? filter : All;
    if (wanted == m_filter)
        return;
    m_filter = wanted;
    rebuildRows();
    Q_EMIT changed();
}

// Counts the rows shown, so the number follows the filter, unlike questionCount().
QString BlockSummaryScreenState::questionsHeader() const
{
    return u"Questions ("_s + QString::number(m_rows.rows().size()) + u')';
}

QVariantList BlockSummaryScreenState::pillList() const
{
    QVariantList out;
    for (const BlockFilterPill &pill : m_pills.rows())
        out.append(QVariant::fromValue(pill));
    return out;
}

// m_reflections is set only with a positive total, so the badge is either empty or names at least
// one.
QString BlockSummaryScreenState::reflectionsBadge() const
{
    return m_reflections ? QString::number(m_reflections->total) + u" tagged"_s : QString();
}

void BlockSummaryScreenState::rebuildRows()
{
    if (!m_model) {
        m_rows.replaceAll({});
        return;
    }
    const BlockSummaryInput &in = m_model->input();
    QHash<qint64, int> position;
    // Walks backwards because insert overwrites: for a repeated id the first place is written last
    // and stays. The ids 7, 9, 7 give 7 the number 1 and 9 the number 2.
    for (qsizetype i = in.questionIds.size() - 1; i >= 0; --i)
        position.insert(in.questionIds.at(i), int(i) + 1);
    QList<BlockSummaryRow> rows;
    for (qint64 qid : m_model->filtered(modelFilter())) {
        BlockSummaryRow row;
        row.qid = qid;
        // The number is the place in the whole block, so a filtered list may show 2, 5, 9.
        row.number = position.value(qid);
        const auto question = in.questions.constFind(qid);
        if (question != in.questions.cend()) {
            row.title = BlockSummaryModel::shortTitle(question->title);
            QStringList detail;
            // Only parts with text are joined, so no separator is left dangling when one is
            // missing.
            if (question->sysName && !question->sysName->isEmpty())
                detail.append(*question->sysName);
            if (const QString pct = question->correctPercentText(); !pct.isEmpty())
                detail.append(pct);
            row.detail = detail.join(u"  •  "_s);
        } else {
            row.title = u"Question "_s + QString::number(qid);
        }
        // Omitted is tested first, since isCorrect() is false for an unanswered question too and
        // would label it incorrect.
        row.status = m_model->isOmitted(qid) ? u"omitted"_s : m_model->isCorrect(qid) ? u"correct"_s : u"incorrect"_s;
        rows.append(row);
    }
    m_rows.replaceAll(std::move(rows));
}

// Hands back the tapped question with the ids of the current filter in block order, so a review
// can run through the same questions as the list. The qid is passed on without checking that it is
// among them.
QVariantMap BlockSummaryScreenState::reviewResult(qint64 qid) const
{
    QVariantList ids;
    if (m_model) {
        for (qint64 id : m_model->filtered(modelFilter()))
            ids.append(id);
    }
    return {{u"qid"_s, qid}, {u"reviewIds"_s, ids}};
}

// Clipboard and snackbar may each be null and are then skipped. The ids are written as "3, 7, 12".
void BlockSummaryScreenState::copy(const QList<qint64> &ids, const QString &message)
{
    if (Clipboard *clipboard = services().clipboard)
        clipboard->setText(joinIds(ids));
    if (SnackbarHost *snackbars = services().snackbars)
        snackbars->show(message, copiedFor);
}

void BlockSummaryScreenState::copyAllIds()
{
    ensureModel();
    const QList<qint64> &ids = m_model->input().questionIds;
    copy(ids, u"Copied "_s + QString::number(ids.size()) + u" QIDs"_s);
}

void BlockSummaryScreenState::copyIncorrectIds()
{
    ensureModel();
    const QList<qint64> &ids = m_model->incorrectIds();
    // With nothing wrong the clipboard keeps its content and no message appears, whereas
    // copyAllIds() also acts on an empty list.
    if (ids.isEmpty())
        return;
    copy(ids, u"Copied "_s + QString::number(ids.size()) + u" incorrect QIDs"_s);
}
