/*
 * Keeps one block of questions as maps and sets keyed by question id and derives from them what
 * the quiz screen draws. The arguments pass through setArguments and setArgs into initState, which
 * seeds that state; onStart later launches the loading and, outside tutor mode, the clock. Getters
 * compute their answer on each read, some for the question at the current index and others for the
 * one still displayed while the next loads. After the state changes, rebuild must run: it refills
 * the options, navigator cells, reflection chips and references, then emits changed. A clock or a
 * change of preferences feeds back in through connections made here.
 */
#include "features/qbank/presentation/quiz_screen_state.h"

#include "core/config/build_info.h"
#include "core/state/quiz_prefs.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/util/html_text.h"
#include "features/qbank/domain/repositories/quiz_repository.h"
#include "features/qbank/presentation/quiz_clock.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// A limit that no block reaches; a secPerQ so large that its product does not fit is cut to it.
constexpr double kLongestLimit = 1.0e9;

// Finds opening tags only, in either letter case. The word boundary keeps longer names out: "<OL>"
// matches, "<olive>" does not.
const QRegularExpression &richOptionTag()
{
    static const QRegularExpression re(u"<(img|table|ul|ol|audio|video|svg)\\b"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Also turns double quotes into entities, which the quoted href built in rebuildRows depends on.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}
} // namespace

// The codes are what rebuildRows compares with the stored reflection of a question, so changing
// one leaves earlier stored choices without a selected chip. The labels are display text only.
const QList<QuizScreenState::Reason> &QuizScreenState::reasons()
{
    static const QList<Reason> r{
        {u"knowledge_gap"_s, u"New knowledge — didn't know this"_s},
        {u"memory_lapse"_s, u"Knew it, but forgot"_s},
        {u"misread"_s, u"Misread / fell for a trap"_s},
        {u"self_doubt"_s, u"Changed my answer"_s},
    };
    return r;
}

// Made without services, the screen watches no preferences yet; onServicesChanged connects them.
QuizScreenState::QuizScreenState(QObject *parent)
    : ScreenController(parent)
{
    // Fires once per start, so one rest of the wheel leads to one call of persistSoon.
    m_wheelRest.setSingleShot(true);
    m_wheelRest.setInterval(std::chrono::milliseconds(400));
    connect(&m_wheelRest, &QTimer::timeout, this, &QuizScreenState::persistSoon);
    makeHighlights();
    m_media = new QuizMedia(*this);
    // Fills the lists without emitting changed. With no arguments yet there are no options or
    // cells, but the reflection chips are present, none selected.
    rebuildRows();
}

QuizScreenState::QuizScreenState(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
    m_wheelRest.setSingleShot(true);
    m_wheelRest.setInterval(std::chrono::milliseconds(400));
    connect(&m_wheelRest, &QTimer::timeout, this, &QuizScreenState::persistSoon);
    // While the base class is being constructed, a virtual call cannot reach this class's
    // onServicesChanged, so the preferences are connected here.
    watchPrefs();
    makeHighlights();
    m_media = new QuizMedia(*this);
    rebuildRows();
}

// m_clock is a QPointer: a clock destroyed before the screen reads as null here and is not
// touched.
QuizScreenState::~QuizScreenState()
{
    // dispose: the clock stops; requests still under way find the screen gone.
    if (m_clock)
        m_clock->stop();
}

void QuizScreenState::onServicesChanged()
{
    watchPrefs();
    Q_EMIT textScaleChanged();
}

void QuizScreenState::watchPrefs()
{
    // Without this, each change of services would leave one more connection and a single
    // preference change would rebuild several times. On the first call the handle is empty and
    // nothing happens.
    disconnect(m_prefsConnection);
    if (QuizPrefs *prefs = services().quizPrefs)
        m_prefsConnection = connect(prefs, &QuizPrefs::changed, this, [this] {
            Q_EMIT textScaleChanged();
            // The confirm setting changes which option counts as selected and whether "Submit Answer" shows.
            rebuild();
        });
}

void QuizScreenState::setClock(QuizClock *clock)
{
    if (m_clock == clock)
        return;
    // The null signal and slot cut every connection from the old clock to this screen, so its
    // ticks no longer reach onTick.
    if (m_clock)
        disconnect(m_clock, nullptr, this, nullptr);
    m_clock = clock;
    if (m_clock)
        connect(m_clock, &QuizClock::ticked, this, &QuizScreenState::onTick);
}

// The services keep ownership; the result is null when they hold no repository.
QuizRepository *QuizScreenState::repository()
{
    return services().quiz.get();
}

// ---- arguments and initState

void QuizScreenState::setArguments(const QVariantMap &arguments)
{
    if (m_argsSet) {
        // The arguments are fixed for the screen's life; a second set would start another session's state.
        if (arguments != m_argumentMap)
            qWarning("QuizScreenState: the arguments were set already");
        return;
    }
    // Kept as given, so that the property reads back unchanged and a repeated set can be told from
    // a differing one.
    m_argumentMap = arguments;
    setArgs(QuizScreenArgs::fromVariantMap(arguments));
    Q_EMIT argumentsChanged();
}

// Does not check for an earlier set and leaves the argument map empty. After a direct call, a
// later setArguments is turned away, with a warning if its map holds anything.
void QuizScreenState::setArgs(QuizScreenArgs args)
{
    m_argsSet = true;
    m_args = std::move(args);
    initState();
}

void QuizScreenState::initState()
{
    const int total = _total();
    // Tested on the 64-bit value before it is cut to int. With 40 questions, 1 to 39 are taken as
    // they are, while 0, -1 and 40 all start at the first question.
    const bool startInside = m_args.startIndex >= 1 && m_args.startIndex <= total - 1;
    // 1. The renderable prefetched questions, and what shows first.
    if (m_args.prefetched) {
        for (const QuizQuestion &q : *m_args.prefetched) {
            if (q.hasRenderableContent())
                m_questions.insert(q.id, q);
        }
        // The start question is preferred; if it was not prefetched, the first one kept stands in,
        // so that something can be displayed while the start question loads.
        const std::optional<qint64> first = idAt(startInside ? int(m_args.startIndex) : 0);
        if (first && m_questions.contains(*first))
            m_shownQid = first;
        else if (!m_questions.isEmpty())
            m_shownQid = m_questions.firstKey();
    }
    // 2. What a resumed block brings along.
    if (m_args.initialAnswers)
        m_answers = *m_args.initialAnswers;
    if (m_args.initialSataPicks)
        m_sataPicks = *m_args.initialSataPicks;
    if (m_args.initialRevealed)
        m_revealed = *m_args.initialRevealed;
    if (m_args.initialCorrectness)
        m_correctness = *m_args.initialCorrectness;
    // 3.
    m_currentIndex = startInside ? int(m_args.startIndex) : 0;
    // 4. The limit of a timed block: secPerQ x total, halves away from zero. A secPerQ that is not a finite number
    // above 0 counts as none, however the arguments were made.
    const bool limited = m_args.secPerQ && std::isfinite(*m_args.secPerQ) && *m_args.secPerQ > 0;
    // In tutor mode or without a limit, m_limitSeconds stays empty and the elapsed time starts at
    // 0, whatever the arguments say.
    if (!_isTutor() && limited) {
        // The cut comes before rounding because llround has no defined result for a value outside
        // its range. Example: 72.5 seconds for 3 questions give 217.5, so the limit is 218, and a
        // stored elapsed time of 300 is clamped to 218.
        const double product = std::min(*m_args.secPerQ * total, kLongestLimit);
        m_limitSeconds = std::max<qint64>(0, std::llround(product));
        m_elapsed = int(std::clamp<qint64>(m_args.elapsedSeconds, 0, *m_limitSeconds));
    }
    // 5. A completed block is in review from the start; its summary opens after the first frame (onStart).
    if (m_args.completed)
        m_reviewMode = true;
    rebuild();
    Q_EMIT elapsedChanged();
}

void QuizScreenState::onStart()
{
    // didChangeDependencies, once.
    if (m_depsReady)
        return;
    // Set before anything is launched, so a repeated call cannot start a second load or clock.
    m_depsReady = true;
    if (services().navigator)
        m_ownDepth = services().navigator->depth();
    if (m_args.completed) {
        // No question, reflection or favourite is read and no clock runs; the summary opens.
        (void)_goToSummary();
        return;
    }
    (void)_loadQuestion(m_currentIndex);
    (void)_loadExistingReflections();
    (void)_loadFavorites();
    if (!_isTutor())
        _startTimer();
}

// ---- getters

std::optional<qint64> QuizScreenState::idAt(int index) const
{
    // Callers may pass any index; one outside the block, or any index of an empty block, gives
    // none.
    if (index < 0 || index >= _total())
        return std::nullopt;
    return m_args.questionIds.at(index);
}

std::optional<qint64> QuizScreenState::_currentQid() const
{
    return idAt(m_currentIndex);
}

// Null while the current question has not been loaded, even if another one is on display.
const QuizQuestion *QuizScreenState::_currentQ() const
{
    const std::optional<qint64> qid = _currentQid();
    return qid ? m_questions.find(*qid) : nullptr;
}

// Goes by the current id, loaded or not, whereas resultVisible goes by the displayed question; the
// two can differ while a move is loading.
bool QuizScreenState::_isRevealed() const
{
    const std::optional<qint64> qid = _currentQid();
    return m_reviewMode || (qid && m_revealed.contains(*qid));
}

bool QuizScreenState::renderable(qint64 qid) const
{
    const QuizQuestion *q = m_questions.find(qid);
    return q && q->hasRenderableContent();
}

QString QuizScreenState::bodyView() const
{
    // A question that is present wins over both a running load and an error.
    if (_currentQ())
        return u"question"_s;
    if (m_loading && m_shownQid && m_questions.contains(*m_shownQid))
        return u"kept"_s;
    // The spinner also covers the time before any load has begun, when there is neither a question
    // nor an error.
    return m_error ? u"error"_s : u"spinner"_s;
}

// Must choose as bodyView does, or the card would show another question than the view announces.
// Moving from question 3 to an unloaded question 4, the title already says 4 while text and
// options still come from 3.
const QuizQuestion *QuizScreenState::displayed() const
{
    if (const QuizQuestion *current = _currentQ())
        return current;
    if (m_loading && m_shownQid)
        return m_questions.find(*m_shownQid);
    return nullptr;
}

// 0 stands for no question on display.
qint64 QuizScreenState::shownQuestionId() const
{
    const QuizQuestion *q = displayed();
    return q ? q->id : 0;
}

bool QuizScreenState::isFlagged() const
{
    const std::optional<qint64> qid = _currentQid();
    return qid && m_flagged.contains(*qid);
}

bool QuizScreenState::hasNote() const
{
    const std::optional<qint64> qid = _currentQid();
    return qid && !m_notes.value(*qid).isEmpty();
}

QString QuizScreenState::progressText() const
{
    return QString::number(m_answers.size()) + u'/' + QString::number(_total());
}

// An empty block would divide 0 by 0, so it reports 0. With 10 of 40 answered the result is 0.25.
double QuizScreenState::progress() const
{
    return _total() < 1 ? 0.0 : double(m_answers.size()) / double(_total());
}

QString QuizScreenState::navigatorHeader() const
{
    return u"%1 / %2 answered  •  %3 flagged"_s.arg(m_answers.size()).arg(_total()).arg(m_flagged.size());
}

QString QuizScreenState::questionTitle() const
{
    return u"Question "_s + QString::number(m_currentIndex + 1);
}

QString QuizScreenState::questionIdText() const
{
    const QuizQuestion *q = _currentQ();
    return q ? u"#"_s + QString::number(q->id) : u"#"_s;
}

bool QuizScreenState::isSata() const
{
    const QuizQuestion *q = displayed();
    return q && q->isSATA;
}

QString QuizScreenState::questionHtml() const
{
    const QuizQuestion *q = displayed();
    return q ? q->question : QString();
}

QString QuizScreenState::hintHtml() const
{
    const QuizQuestion *q = displayed();
    return q ? q->hint : QString();
}

bool QuizScreenState::hintShown() const
{
    const QuizQuestion *q = displayed();
    return q && m_hintShown.contains(q->id);
}

QString QuizScreenState::optionsCaption() const
{
    return isSata() ? u"SELECT ALL THAT APPLY"_s : u"CHOOSE ONE ANSWER"_s;
}

bool QuizScreenState::resultVisible() const
{
    const QuizQuestion *q = displayed();
    return q && (m_reviewMode || m_revealed.contains(q->id));
}

bool QuizScreenState::sataSubmitVisible() const
{
    const QuizQuestion *q = displayed();
    return q && q->isSATA && !resultVisible();
}

bool QuizScreenState::sataSubmitEnabled() const
{
    const QuizQuestion *q = displayed();
    if (!q)
        return false;
    // A set can be left behind with no picks in it, so finding one is not enough.
    const InsertionOrderedSet<qint64> *picks = m_sataPicks.find(q->id);
    return picks && !picks->isEmpty();
}

bool QuizScreenState::singleSubmitVisible() const
{
    const QuizQuestion *q = displayed();
    return q && !q->isSATA && services().quizPrefs && services().quizPrefs->confirmBeforeSubmit() && !resultVisible();
}

bool QuizScreenState::singleSubmitEnabled() const
{
    const QuizQuestion *q = displayed();
    return q && m_pendingSelection.contains(q->id);
}

QString QuizScreenState::outcome() const
{
    const QuizQuestion *q = displayed();
    // Checked first, so that a verdict is asked for only when an answer exists.
    if (!q || !m_answers.contains(q->id))
        return u"omitted"_s;
    return _verdictFor(q->id) ? u"correct"_s : u"incorrect"_s;
}

QString QuizScreenState::outcomeTitle() const
{
    const QString o = outcome();
    if (o == QLatin1String("correct"))
        return u"Correct!"_s;
    if (o == QLatin1String("incorrect"))
        return u"Incorrect"_s;
    return u"Omitted"_s;
}

QString QuizScreenState::correctPercentText() const
{
    const QuizQuestion *q = displayed();
    return q ? q->correctPercentText() : QString();
}

QString QuizScreenState::explanationHtml() const
{
    const QuizQuestion *q = displayed();
    return q ? q->explanation : QString();
}

bool QuizScreenState::showsReflections() const
{
    return resultVisible() && outcome() == QLatin1String("incorrect");
}

// Gives the place of the current question in the summary's list, not in the block: with ids 5, 9
// and 12 and question 9 current, it is 1. Outside review, with no list or an empty one, or for a
// question not in it, there is none and the callers fall back to the block's own order.
std::optional<qsizetype> QuizScreenState::walkPosition() const
{
    const std::optional<qint64> qid = _currentQid();
    if (!m_reviewMode || !m_reviewIds || m_reviewIds->isEmpty() || !qid)
        return std::nullopt;
    const qsizetype k = m_reviewIds->indexOf(*qid);
    return k >= 0 ? std::optional<qsizetype>(k) : std::nullopt;
}

bool QuizScreenState::prevEnabled() const
{
    // At the start of the walk this is false even if the question stands eighth in the block.
    if (const std::optional<qsizetype> k = walkPosition())
        return *k > 0;
    return m_currentIndex > 0;
}

QString QuizScreenState::mainButton() const
{
    const std::optional<qsizetype> k = walkPosition();
    // Reading m_reviewIds is valid here because walkPosition gives a value only when the list
    // exists.
    const bool last = k ? *k == m_reviewIds->size() - 1 : m_currentIndex == _total() - 1;
    if (!last)
        return u"next"_s;
    return m_reviewMode ? u"done"_s : u"submit"_s;
}

double QuizScreenState::textScale() const
{
    // The platform's text scale at 16 units is 1 on the desktop: the text size is the quiz's own.
    return services().quizPrefs ? services().quizPrefs->fontScale() : 1.0;
}

QString QuizScreenState::fontScalePercent() const
{
    return services().quizPrefs ? services().quizPrefs->fontScalePercent() : u"100%"_s;
}

bool QuizScreenState::canShrink() const
{
    // The margin absorbs floating-point drift: a scale of 0.8000001 already counts as the lower
    // end. canEnlarge does the same just below 2.
    return textScale() > 0.801;
}

bool QuizScreenState::canEnlarge() const
{
    return textScale() < 1.999;
}

bool QuizScreenState::showsReset() const
{
    return services().quizPrefs && !services().quizPrefs->isDefaultFontScale();
}

QString QuizScreenState::dictionaryName()
{
    return BuildInfo::dictionaryName();
}

// ---- rebuilding

void QuizScreenState::rebuild()
{
    // The rows are replaced before the signal, so whoever reacts to changed finds lists that match
    // the getters.
    rebuildRows();
    Q_EMIT changed();
}

void QuizScreenState::rebuildRows()
{
    const QuizQuestion *q = displayed();
    // With nothing on display the options empty out; the navigator cells depend on the block alone
    // and stay.
    m_options.replaceAll(q ? optionRowsFor(*q) : QList<QuizOptionRow>());
    m_cells.replaceAll(navigatorCellsNow());

    QList<QuizReflectionChip> chips;
    const QString chosen = q ? m_reflections.value(q->id) : QString();
    for (const Reason &r : reasons())
        chips.append({r.code, r.label, !chosen.isEmpty() && chosen == r.code});
    m_chips.replaceAll(std::move(chips));

    QList<QuizReferenceRow> refs;
    if (q) {
        for (const QuizRef &ref : q->refs) {
            QuizReferenceRow row{ref.refTitle, ref.refLink, {}};
            // A reference without a link keeps an empty html and has its title only.
            if (!ref.refLink.isEmpty())
                row.html = u"<a href=\""_s + escaped(ref.refLink) + u"\">"_s + escaped(ref.refTitle) + u"</a>"_s;
            refs.append(std::move(row));
        }
    }
    m_references.replaceAll(std::move(refs));
}

QList<QuizOptionRow> QuizScreenState::optionRowsFor(const QuizQuestion &q) const
{
    const bool revealed = m_reviewMode || m_revealed.contains(q.id);
    const bool confirm = services().quizPrefs && services().quizPrefs->confirmBeforeSubmit();
    const InsertionOrderedSet<qint64> *picks = m_sataPicks.find(q.id);
    const InsertionOrderedSet<qint64> *struck = m_struckOut.find(q.id);
    // A stored text answer is recorded as -1 or 0. Option ids start at 1, so it selects no row.
    const qint64 *recorded = m_answers.find(q.id);
    const qint64 *pending = m_pendingSelection.find(q.id);

    QList<QuizOptionRow> rows;
    for (const QuizAnswer &a : q.answers) {
        QuizOptionRow row;
        row.answerId = a.id;
        row.letter = a.letter;
        // Three sources decide the selection: the picks for a question with several answers, the
        // pending choice before the recorded one when confirming is on, and the recorded answer
        // alone otherwise. With 11 recorded and 12 pending, confirming selects only 12.
        if (q.isSATA)
            row.selected = picks && picks->contains(a.id);
        else if (confirm)
            row.selected = pending ? *pending == a.id : (recorded && *recorded == a.id);
        else
            row.selected = recorded && *recorded == a.id;
        // Revealing hides the strike but leaves m_struckOut as it is.
        row.crossedOut = !revealed && struck && struck->contains(a.id);
        const bool correct = q.isCorrectAnswer(a.id);
        if (revealed) {
            if (correct)
                row.look = row.selected ? u"correctSelected"_s : u"correct"_s;
            else
                row.look = row.selected ? u"wrongSelected"_s : u"revealed"_s;
            // In a question with several answers, a correct option that was not picked gets the
            // outlined mark, to tell it from a picked one. A single-choice question marks its
            // correct option with the filled one either way, and a wrong option is marked only if
            // it was selected.
            if (correct)
                row.mark = row.selected || !q.isSATA ? u"check_circle"_s : u"check_circle_outline"_s;
            else if (row.selected)
                row.mark = u"cancel"_s;
        } else {
            // Selection wins over the strike in the look, though crossedOut stays true on the row.
            row.look = row.selected ? u"selected"_s : (row.crossedOut ? u"crossed"_s : u"plain"_s);
        }
        // Plain text unless the HTML holds an image, a table, a list or media, or has no text at all.
        const QString plain = HtmlText::toPlain(a.answerText);
        const bool needsHtml = richOptionTag().match(a.answerText).hasMatch() || plain.isEmpty();
        // A blank answer would leave an empty row, so it gets a dash; markup that yields no plain
        // text goes on to be drawn as HTML.
        if (needsHtml && a.answerText.trimmed().isEmpty()) {
            row.plain = u"—"_s;
        } else if (needsHtml) {
            row.rich = true;
            row.html = a.answerText;
        } else {
            row.plain = plain;
        }
        rows.append(std::move(row));
    }
    return rows;
}

QList<QuizNavigatorCell> QuizScreenState::navigatorCellsNow() const
{
    QList<QuizNavigatorCell> cells;
    cells.reserve(m_args.questionIds.size());
    // In a timed block that does not reveal answers, an answered cell stays "hidden" until review,
    // so the navigator does not give the verdict away.
    const bool shown = _revealOnAnswer() || m_reviewMode;
    for (int i = 0; i < _total(); ++i) {
        const qint64 qid = m_args.questionIds.at(i);
        QuizNavigatorCell cell;
        cell.index = i;
        cell.number = i + 1;
        // Compared by position, not id: if an id occurred twice, both cells would share a look but
        // only one would be current.
        cell.current = i == m_currentIndex;
        // The flag comes first, so a flagged question shows neither its verdict nor that it was
        // answered, even in review.
        if (m_flagged.contains(qid))
            cell.look = u"flagged"_s;
        else if (m_answers.contains(qid) && shown)
            cell.look = _verdictFor(qid) ? u"correct"_s : u"incorrect"_s;
        else if (m_answers.contains(qid))
            cell.look = u"hidden"_s;
        else
            cell.look = u"unanswered"_s;
        cells.append(cell);
    }
    return cells;
}
