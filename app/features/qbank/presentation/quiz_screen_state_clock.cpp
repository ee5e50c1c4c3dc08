// The clock and its checkpoints, time-up, leaving, the end of a block, the summary and the review walk.
#include "features/qbank/presentation/quiz_screen_state.h"

#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "core/util/exit_work.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/domain/repositories/quiz_repository.h"
#include "features/qbank/presentation/quiz_clock.h"

using namespace Qt::StringLiterals;

namespace {
// Runs a block from the start of its clock to the closing of the quiz. Ticks count the elapsed
// seconds; in a timed block they also save checkpoints and, at the limit, lead through the time-up
// dialog to the end of the block, the summary and then either closing or a review walk. These
// stages await one another directly within one run, passing self along and testing it after each
// wait. m_reviewMode is set once the block ends, and from then on time-up, checkpoints and the
// question before leaving are skipped.
QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// QVariantMap is keyed and sorted by text, so the insertion order is lost: "10" comes before "9".
QVariantMap idMap(const InsertionOrderedMap<qint64, qint64> &map)
{
    QVariantMap out;
    for (const auto &[k, v] : map.entries())
        out.insert(QString::number(k), v);
    return out;
}

QVariantMap truthMap(const InsertionOrderedMap<qint64, bool> &map)
{
    QVariantMap out;
    for (const auto &[k, v] : map.entries())
        out.insert(QString::number(k), v);
    return out;
}
} // namespace

void QuizScreenState::_startTimer()
{
    // A clock set beforehand is kept; one is created and owned here only when there is none.
    if (!m_clock) {
        m_ownClock = std::make_unique<QuizClock>();
        setClock(m_ownClock.get());
    }
    m_clock->start();
}

// Each call counts as one second, so the clock has to tick once a second. With a limit of 3600,
// checkpoints are saved at 15, 30 and so on up to 3585; tick 3600 takes the time-up branch and
// returns before the checkpoint.
void QuizScreenState::onTick()
{
    ++m_elapsed;
    Q_EMIT elapsedChanged();
    if (m_limitSeconds && m_elapsed >= *m_limitSeconds && !m_reviewMode && !m_timeUpShown) {
        // Stopped before the dialog is raised, so only one "Time's Up" can appear.
        m_clock->stop();
        (void)_autoSubmitOnTimeout();
        return;
    }
    if (m_limitSeconds && m_elapsed % 15 == 0)
        _saveElapsed();
}

// Timed blocks count down and untimed ones count up. With a limit of 3600, 75 elapsed seconds give
// 3525 left, shown as "58:45"; without a limit, 3725 seconds show as "01:02:05". Time past the
// limit stays at "00:00".
QString QuizScreenState::_formatTimer(qint64 seconds) const
{
    const qint64 value = m_limitSeconds ? std::clamp<qint64>(*m_limitSeconds - seconds, 0, *m_limitSeconds)
                                        : std::max<qint64>(0, seconds);
    const qint64 hours = value / 3600;
    const qint64 minutes = (value % 3600) / 60;
    const qint64 rest = value % 60;
    if (hours > 0)
        return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
    return twoDigits(minutes) + u':' + twoDigits(rest);
}

void QuizScreenState::_saveElapsed()
{
    if (!m_limitSeconds || m_reviewMode)
        return;
    if (QuizRepository *repository = this->repository())
        spawnDetached(repository->saveTimerCheckpoint(m_args.blockId, m_elapsed), u"quiz checkpoint"_s);
}

void QuizScreenState::windowClosing()
{
    if (!m_limitSeconds || m_reviewMode || !m_depsReady)
        return;
    // Stopped before m_elapsed is read for the write, so the count does not run on past the saved
    // value.
    if (m_clock)
        m_clock->stop();
    // The program waits for this write after its window has gone.
    if (QuizRepository *repository = this->repository())
        ExitWork::spawn(repository->saveTimerCheckpoint(m_args.blockId, m_elapsed), u"quiz checkpoint at exit"_s);
}

NavResult *QuizScreenState::openPopup(DialogRequest request)
{
    DialogHost *dialogs = services().dialogs;
    if (!dialogs)
        return nullptr;
    NavResult *result = dialogs->open(std::move(request));
    // lastId() is read straight after open(); another dialog opened in between would put the wrong
    // id in m_popups, and closePopups() would then close that one.
    m_popups.insert(dialogs->lastId());
    return result;
}

void QuizScreenState::closePopups()
{
    DialogHost *dialogs = services().dialogs;
    // The set is emptied before anything is closed, so a popup opened in response to a close goes
    // into the new set and does not disturb this loop.
    const QSet<int> open = std::exchange(m_popups, {});
    for (int id : open) {
        if (dialogs)
            dialogs->close(id);
    }
}

QCoro::Task<> QuizScreenState::_autoSubmitOnTimeout()
{
    return launch(u"quiz time-up"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::timeUpRun);
}

QCoro::Task<> QuizScreenState::timeUpRun(ScreenRun<QuizScreenState> self)
{
    if (self->m_timeUpShown || self->m_reviewMode)
        co_return;
    // Set before the popups close and before the wait, so a second run started meanwhile leaves at
    // the check above.
    self->m_timeUpShown = true;
    // Whatever the quiz has open (a sheet, the navigator, a dialog, an image) closes first.
    self->closePopups();
    Q_EMIT self->overlaysClosing();
    DialogRequest request;
    request.title = u"Time's Up"_s;
    request.text = u"Your time for this block has ended. Unanswered questions will be marked as omitted."_s;
    request.buttons.append(u"OK"_s);
    request.dismissible = false;
    request.accentButton = 0;
    // QPointer turns null if the result object is deleted while the run is waiting, where a plain
    // pointer would dangle.
    QPointer<NavResult> shown = self->openPopup(std::move(request));
    const std::optional<QVariant> pressed = co_await NavResult::wait(shown);
    Q_UNUSED(pressed);
    if (!self)
        co_return;
    // Passing true skips the "End Block?" question, since the user has no choice once time is up.
    co_await endBlockRun(self, true);
}

QCoro::Task<bool> QuizScreenState::_onWillPop()
{
    // launch() hands back no value, so the run writes its answer into this shared bool, which
    // lives as long as either side holds it. It starts as false: a run that ends early, for
    // instance because the screen has gone, counts as staying.
    auto answer = std::make_shared<bool>(false);
    // Started first: GCC 12 mishandles temporaries inside a co_await expression.
    QString name = u"quiz leave"_s;
    LaunchOptions options;
    options.showsLoading = false;
    QCoro::Task<> asking = launch(std::move(name), options, &QuizScreenState::willPopRun, answer);
    co_await std::move(asking);
    co_return *answer;
}

QCoro::Task<> QuizScreenState::willPopRun(ScreenRun<QuizScreenState> self, std::shared_ptr<bool> answer)
{
    // In review mode the block has already ended, so there is nothing to save or to ask.
    if (self->m_reviewMode) {
        *answer = true;
        co_return;
    }
    DialogRequest request;
    request.title = u"Leave Quiz?"_s;
    request.text = u"Your block will be saved. You can resume it from Block History."_s;
    request.buttons.append(u"Stay"_s);
    request.buttons.append(u"Leave"_s);
    // Buttons are numbered from 0 in the order they were appended, so 1 is "Leave". The test on
    // the pressed value below depends on that order.
    request.accentButton = 1;
    QPointer<NavResult> shown = self->openPopup(std::move(request));
    const std::optional<QVariant> pressed = co_await NavResult::wait(shown);
    if (!self)
        co_return;
    // A click outside answers nothing, which counts as staying.
    const bool leave = pressed && pressed->toInt() == 1;
    // The checkpoint goes out before the caller can close the quiz; for an untimed block
    // _saveElapsed() does nothing.
    if (leave)
        self->_saveElapsed();
    *answer = leave;
}

void QuizScreenState::back()
{
    (void)launch(u"quiz back"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::backRun);
}

QCoro::Task<> QuizScreenState::backRun(ScreenRun<QuizScreenState> self)
{
    auto answer = std::make_shared<bool>(false);
    // willPopRun is awaited inside this run rather than launched through _onWillPop(), so asking
    // and closing stay in one run. self is tested again because the dialog may have outlasted the
    // screen.
    co_await willPopRun(self, answer);
    if (self && *answer)
        self->closeQuiz();
}

// With a negative m_ownDepth there is no depth to compare, and the top page is popped.
void QuizScreenState::closeQuiz()
{
    Navigator *navigator = services().navigator;
    if (!navigator)
        return;
    // Only the quiz itself is closed: not a page that came on top meanwhile.
    if (m_ownDepth < 0 || navigator->depth() == m_ownDepth)
        navigator->pop();
}

void QuizScreenState::endBlock()
{
    (void)_endBlock(false);
}

QCoro::Task<> QuizScreenState::_endBlock(bool skipConfirm)
{
    return launch(u"quiz end"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::endBlockRun, skipConfirm);
}

// Ends the block in a fixed order: confirm unless skipped, stop the clock, switch to review mode,
// report the score, open the summary. Time-up enters with skipConfirm true, the button with false.
QCoro::Task<> QuizScreenState::endBlockRun(ScreenRun<QuizScreenState> self, bool skipConfirm)
{
    if (!skipConfirm) {
        DialogRequest request;
        request.title = u"End Block?"_s;
        request.text = u"You have answered "_s + QString::number(self->m_answers.size()) + u" of "_s +
                       QString::number(self->_total()) +
                       u" questions.\n\nUnanswered questions will be marked as omitted."_s;
        request.buttons.append(u"Cancel"_s);
        request.buttons.append(u"End Block"_s);
        request.accentButton = 1;
        request.destructiveAccent = true;
        QPointer<NavResult> shown = self->openPopup(std::move(request));
        const std::optional<QVariant> pressed = co_await NavResult::wait(shown);
        if (!self)
            co_return;
        // Cancel, or closing the dialog without a choice, leaves the block as it was. The clock is
        // not stopped while the question is open, so no time is gained by it and time-up can still
        // arrive.
        if (!pressed || pressed->toInt() != 1)
            co_return;
    }
    if (self->m_clock)
        self->m_clock->stop();
    // Set before the network wait below. Otherwise a closing window or a leave request during that
    // wait would still treat the block as running and save a checkpoint for it.
    self->m_reviewMode = true;
    self->rebuild();

    // Counted before the wait, so the reported score is that of the moment the block ended.
    const qint64 correct = self->_scoreCorrectCount();
    QuizRepository *repository = self->repository();
    if (repository) {
        QString blockId = self->m_args.blockId;
        const qint64 total = self->_total();
        // The summary opens whether or not completing succeeded (offline it is queued).
        const ApiResult<bool> completed = co_await repository->completeBlock(std::move(blockId), correct, total);
        Q_UNUSED(completed);
        if (!self)
            co_return;
    }
    co_await summaryRun(self);
}

// The initial count is used only while m_correctness has no verdict at all. Otherwise the ids of
// the block are counted, and one without a verdict adds nothing: for ids 4, 7, 9 with 4 right and
// 7 wrong, the result is 1.
qint64 QuizScreenState::_scoreCorrectCount() const
{
    if (m_correctness.isEmpty() && m_args.initialCorrectCount)
        return *m_args.initialCorrectCount;
    qint64 count = 0;
    for (qint64 qid : m_args.questionIds)
        count += m_correctness.value(qid, false) ? 1 : 0;
    return count;
}

QVariantMap QuizScreenState::summaryArguments() const
{
    QVariantList ids;
    for (qint64 id : m_args.questionIds)
        ids.append(id);
    QList<QuizQuestion> questions;
    // Only loaded questions are passed on, so this list can be shorter than questionIds and need
    // not follow its order.
    for (const auto &[id, q] : m_questions.entries())
        questions.append(q);
    QVariantMap m;
    m.insert(u"bank"_s, quiz_variant::fromBank(m_args.bank));
    m.insert(u"mode"_s, m_args.mode);
    m.insert(u"questionIds"_s, ids);
    m.insert(u"questions"_s, QVariant::fromValue(questions));
    m.insert(u"answers"_s, idMap(m_answers));
    m.insert(u"elapsedSeconds"_s, m_elapsed);
    m.insert(u"subjects"_s, m_args.subjects);
    m.insert(u"systems"_s, m_args.systems);
    m.insert(u"qids"_s, m_args.qids);
    // An invalid QVariant stands for verdicts that were not given, which keeps that case apart
    // from an empty map.
    m.insert(u"initialCorrectness"_s,
             m_args.initialCorrectness ? QVariant(truthMap(*m_args.initialCorrectness)) : QVariant());
    m.insert(u"correctness"_s, truthMap(m_correctness));
    return m;
}

QCoro::Task<> QuizScreenState::_goToSummary()
{
    return launch(u"quiz summary"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::summaryRun);
}

QCoro::Task<> QuizScreenState::summaryRun(ScreenRun<QuizScreenState> self)
{
    Navigator *navigator = self->services().navigator;
    // Without a summary to show, the block is done as if the summary had closed without a choice.
    if (!navigator || navigator->screenUrl(summaryScreen).isEmpty()) {
        co_await handleSummaryResult(self, std::nullopt);
        co_return;
    }
    const QVariantMap arguments = self->summaryArguments();
    QPointer<NavResult> pushed = navigator->push(summaryScreen, arguments);
    std::optional<QVariant> result = co_await NavResult::wait(pushed);
    if (!self)
        co_return;
    co_await handleSummaryResult(self, std::move(result));
}

// Decides what follows the summary: no usable result closes the quiz, while a map whose qid is in
// the block moves to that question and takes over its reviewIds for the walk.
QCoro::Task<> QuizScreenState::handleSummaryResult(ScreenRun<QuizScreenState> self, std::optional<QVariant> result)
{
    if (!self)
        co_return;
    if (!result || !result->isValid() || result->isNull()) {
        self->closeQuiz();
        co_return;
    }
    // A result that is not a map becomes an empty one, so it has no qid and ends at the position
    // check below.
    const QVariantMap map = quiz_variant::plain(*result).toMap();
    const std::optional<qint64> qid = quiz_variant::toId(map.value(u"qid"_s));
    const int position = qid ? int(self->m_args.questionIds.indexOf(*qid)) : -1;
    // A question that is not in the block changes nothing.
    if (position < 0)
        co_return;
    self->m_reviewIds = quiz_variant::toIds(map.value(u"reviewIds"_s));
    // Needed even though _goTo() rebuilds too: _goTo() returns early when the chosen question is
    // already current and loaded, and the new review list would then not reach the screen.
    self->rebuild();
    self->_goTo(position);
}

// During a review walk the step goes through m_reviewIds and is translated back to a block
// position. With block 11, 12, 13, 14 and review list 12, 14, going back from 14 lands on 12 at
// index 1, not on 13. At the first entry nothing happens.
void QuizScreenState::previous()
{
    if (const std::optional<qsizetype> k = walkPosition()) {
        if (*k > 0)
            _goTo(int(m_args.questionIds.indexOf(m_reviewIds->at(*k - 1))));
        return;
    }
    // No range check is needed here, since _goTo() ignores a position for which idAt() gives no
    // id.
    _goTo(m_currentIndex - 1);
}

// Mirrors previous(): at the last entry of the walk it stops instead of carrying on in block
// order.
void QuizScreenState::next()
{
    if (const std::optional<qsizetype> k = walkPosition()) {
        if (*k + 1 < m_reviewIds->size())
            _goTo(int(m_args.questionIds.indexOf(m_reviewIds->at(*k + 1))));
        return;
    }
    _goTo(m_currentIndex + 1);
}

// The strings have to match those mainButton() returns; any other value means moving on. Here
// "submit" ends the block, not the current question.
void QuizScreenState::mainAction()
{
    const QString action = mainButton();
    if (action == QLatin1String("submit"))
        (void)_endBlock(false);
    else if (action == QLatin1String("done"))
        (void)_goToSummary();
    else
        next();
}

// After a failed move m_currentIndex already points at the question that failed, so loading that
// index repeats the right one.
void QuizScreenState::retryQuestion()
{
    (void)_loadQuestion(m_currentIndex);
}
