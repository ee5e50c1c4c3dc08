// Answering, reveal and the verdicts; reflections, the flag and the note.
#include "features/qbank/presentation/quiz_screen_state.h"

#include "core/state/quiz_prefs.h"
#include "core/ui/snackbar_host.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/domain/repositories/quiz_repository.h"

using namespace Qt::StringLiterals;

// Turns taps and submits on the current question into session state first and repository writes
// second. A tap toggles a pick, is kept as a pending choice or is submitted at once; a submit
// stores an answer id and a verdict under the question id, rebuilds the screen and then sends the
// answer as a detached task. Reflections and flags take the same local-first path, while saving a
// note waits for the outcome so that a failure can be shown.
void QuizScreenState::tapOption(qint64 answerId)
{
    _onAnswerTap(answerId);
}

void QuizScreenState::_onAnswerTap(qint64 answerId)
{
    const QuizQuestion *q = _currentQ();
    if (_isRevealed() || !q)
        return;
    if (q->isSATA) {
        // Only picked: a pick tapped again goes; tapped once more it comes back at the end.
        m_sataPicks[q->id].toggle(answerId);
        rebuild();
        return;
    }
    // Without a quizPrefs service a tap counts as final and is submitted straight away.
    if (services().quizPrefs && services().quizPrefs->confirmBeforeSubmit()) {
        m_pendingSelection.insert(q->id, answerId);
        rebuild();
        return;
    }
    submitSingle(*q, answerId);
}

void QuizScreenState::submitSingle(const QuizQuestion &question, qint64 answerId)
{
    // The id is copied first, so nothing after rebuild() reads through the question reference.
    const qint64 qid = question.id;
    const bool isCorrect = question.isCorrectAnswer(answerId);
    m_answers.insert(qid, answerId);
    m_correctness.insert(qid, isCorrect);
    // _resolveTextAnswer skips ids in this set; without the mark, the verdict of an older stored
    // record would replace this one on the next visit.
    m_answeredHere.insert(qid);
    if (_revealOnAnswer())
        m_revealed.insert(qid);
    rebuild();
    if (QuizRepository *repository = this->repository())
        spawnDetached(repository->submitAnswer(m_args.blockId, isCorrect, qid, QString::number(answerId),
                                               m_args.bank.key, answerId),
                      u"quiz answer"_s);
}

void QuizScreenState::_onSingleSubmit()
{
    const QuizQuestion *q = _currentQ();
    if (!q || _isRevealed())
        return;
    const qint64 *pending = m_pendingSelection.find(q->id);
    if (!pending)
        return;
    // The pending choice stays: in timed mode without reveal it can be submitted again.
    submitSingle(*q, *pending);
}

// The set is judged as a whole, but m_answers holds one id per question, so one pick has to stand
// for all. With 3 and 5 correct: picks 5, 3 store 3, the first of the correct list; picks 5, 9
// store 9; pick 5 alone stores 5.
void QuizScreenState::_onSataSubmit()
{
    const QuizQuestion *q = _currentQ();
    if (!q || _isRevealed())
        return;
    const InsertionOrderedSet<qint64> *found = m_sataPicks.find(q->id);
    if (!found || found->isEmpty())
        return;
    // A copy, because the picks are read again after rebuild(), when a pointer into m_sataPicks
    // need not hold.
    const InsertionOrderedSet<qint64> picks = *found;
    const bool isCorrect = q->isSetCorrect(picks.toSet());
    const auto *correctList = std::get_if<QList<qint64>>(&q->corrAns);
    qint64 stored = *picks.first();
    if (isCorrect && correctList && !correctList->isEmpty()) {
        stored = correctList->first();
    } else {
        // The first wrong pick; with only correct picks (too few of them), the first pick.
        for (qint64 pick : picks) {
            // If the question holds no list of correct ids, this is true for the first pick, which
            // is then the one stored.
            if (!correctList || !correctList->contains(pick)) {
                stored = pick;
                break;
            }
        }
    }
    const qint64 qid = q->id;
    m_answers.insert(qid, stored);
    m_correctness.insert(qid, isCorrect);
    m_answeredHere.insert(qid);
    if (_revealOnAnswer())
        m_revealed.insert(qid);
    rebuild();
    QStringList selected;
    // The repository gets every pick in the order of the set, such as "5,9", and no single answer
    // id.
    for (qint64 pick : picks)
        selected.append(QString::number(pick));
    if (QuizRepository *repository = this->repository())
        spawnDetached(repository->submitAnswer(m_args.blockId, isCorrect, qid, selected.join(u','), m_args.bank.key,
                                               std::nullopt),
                      u"quiz answer"_s);
}

// Verdicts in m_correctness win over those the quiz was opened with; the stored answer id is
// judged only when neither has one.
bool QuizScreenState::_verdictFor(qint64 qid) const
{
    if (const bool *verdict = m_correctness.find(qid))
        return *verdict;
    if (m_args.initialCorrectness) {
        if (const bool *verdict = m_args.initialCorrectness->find(qid))
            return *verdict;
    }
    const qint64 *stored = m_answers.find(qid);
    if (!stored)
        return false;
    // The marks -1 (correct) and 0 (wrong) are settled before the question is looked up, so they
    // work while it is not loaded. _resolveTextAnswer stores 0 for a wrong text that matches no
    // option.
    if (*stored == -1)
        return true;
    if (*stored == 0)
        return false;
    const QuizQuestion *q = m_questions.find(qid);
    return q && q->isCorrectAnswer(*stored);
}

void QuizScreenState::chooseReflection(const QString &code)
{
    const QuizQuestion *q = displayed();
    if (q && contentTouchable())
        _submitReflection(q->id, code);
}

void QuizScreenState::_submitReflection(qint64 qid, const QString &code)
{
    // Chosen again, the same chip is sent again.
    m_reflections.insert(qid, code);
    rebuild();
    if (QuizRepository *repository = this->repository())
        spawnDetached(repository->submitReflection(qid, code, m_args.bank.key), u"quiz reflection"_s);
}

void QuizScreenState::_toggleFlag()
{
    const std::optional<qint64> qid = _currentQid();
    if (!qid)
        return;
    // The screen keeps its own toggle; the state the repository answers is not read back.
    m_flagged.toggle(*qid);
    rebuild();
    if (QuizRepository *repository = this->repository())
        spawnDetached(repository->toggleFavorite(*qid, m_args.bank.key), u"quiz flag"_s);
}

QCoro::Task<> QuizScreenState::_saveNote(qint64 qid, QString text)
{
    return launch(u"quiz note save"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::saveNoteRun, qid,
                  std::move(text));
}

QCoro::Task<> QuizScreenState::saveNoteRun(ScreenRun<QuizScreenState> self, qint64 qid, QString text)
{
    // The trimmed text is both kept and sent, so a note of blanks alone is saved as an empty one.
    const QString note = text.trimmed();
    self->m_notes.insert(qid, note);
    self->rebuild();
    QuizRepository *repository = self->repository();
    if (!repository)
        co_return;
    QString key = self->m_args.bank.key;
    QString sent = note;
    const ApiResult<bool> saved = co_await repository->saveNote(qid, std::move(key), std::move(sent));
    // The screen may have gone during the wait, so self is tested before it is used again.
    if (!self)
        co_return;
    // The note stays in the state; the user learns that the service or the database did not take it.
    if (!saved.ok()) {
        if (SnackbarHost *snackbars = self->services().snackbars)
            snackbars->show(noteSaveFailed, std::chrono::seconds(4));
    }
}
