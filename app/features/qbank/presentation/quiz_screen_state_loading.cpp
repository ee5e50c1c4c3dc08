// Loading, caching, looking ahead and moving between questions; notes, favourites and reflections of the session.
#include "features/qbank/presentation/quiz_screen_state.h"

#include "core/api/api_client.h"
#include "core/api/service_answer.h"
#include "core/offline/offline_db.h"
#include "core/services/connectivity.h"
#include "core/util/html_text.h"
#include "core/util/json_read.h"
#include "features/qbank/domain/repositories/quiz_repository.h"

using namespace Qt::StringLiterals;

namespace {
// Brings questions into m_questions, moves the quiz between them and adds what was stored about
// them earlier. Loads and moves each take a new number from m_loadGeneration, and after their wait
// only the holder of the latest number may change the index, the error or the loading flag.
// Look-ahead fills the same cache silently, so a later move can switch without waiting. Once a
// question is on screen, followUps() fetches its highlights and note, resolves its stored answer
// and looks further ahead; favourites and reflections are merged in by runs of their own.
const QString kLoadFailed = u"Failed to load question"_s;

// Also used when the call succeeded but its question had nothing to show; with no error message to
// pass on, the general text is returned.
template<typename T> QString loadFailureText(const ApiResult<T> &result)
{
    if (result.error && !result.error->message.isEmpty())
        return result.error->message;
    return kLoadFailed;
}

// The ids of a correct answer as a list: one id counts as a list of one.
QList<qint64> correctIds(const QuizQuestion &q)
{
    if (const auto *one = std::get_if<qint64>(&q.corrAns))
        return {*one};
    if (const auto *list = std::get_if<QList<qint64>>(&q.corrAns))
        return *list;
    return {};
}
} // namespace

// Call this once the question is in m_questions: _resolveTextAnswer() needs its options to turn
// stored text into ids.
void QuizScreenState::followUps(qint64 qid, int index)
{
    m_highlights->_fetchHighlightsIfNeeded(qid);
    _fetchNoteIfNeeded(qid);
    _resolveTextAnswer(qid);
    _preload(index + 1);
}

QCoro::Task<> QuizScreenState::_loadQuestion(int index)
{
    return launch(u"quiz question"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::loadQuestionRun, index);
}

// Loads the question at an index without changing m_currentIndex. Unlike a move, it drops an
// unusable cached entry and shows the loading state instead of keeping the previous question.
QCoro::Task<> QuizScreenState::loadQuestionRun(ScreenRun<QuizScreenState> self, int index)
{
    const std::optional<qint64> found = self->idAt(index);
    if (!found)
        co_return;
    const qint64 qid = *found;
    // Taken before the wait and compared after it. If this load holds 5 and a move then takes 6,
    // the answer to 5 may still fill the cache but leaves the screen alone.
    const int generation = ++self->m_loadGeneration;
    if (self->renderable(qid)) {
        self->m_shownQid = qid;
        // An earlier load that has been overtaken returns without clearing this flag, so it is
        // cleared here.
        if (self->m_loading) {
            self->m_loading = false;
            self->rebuild();
        }
        self->followUps(qid, index);
        co_return;
    }
    self->m_questions.remove(qid);
    self->m_loading = true;
    self->m_error.reset();
    self->rebuild();

    QuizRepository *repository = self->repository();
    if (!repository)
        co_return;
    const qint64 step = self->m_args.bank.step;
    QString key = self->m_args.bank.key;
    const ApiResult<QuizQuestion> result = co_await repository->getQuestion(qid, step, std::move(key));
    if (!self)
        co_return;
    const bool got = result.ok() && result.data.has_value();
    // Stored before the check for a newer load, so a question that arrives late is still there for
    // the next visit.
    if (got)
        self->m_questions.insert(qid, *result.data);
    // A newer load or move owns the screen.
    if (generation != self->m_loadGeneration || self->m_currentIndex != index)
        co_return;
    self->m_loading = false;
    if (!got) {
        self->m_error = loadFailureText(result);
        self->rebuild();
        // One failed question does not hold back the look-ahead for those after it.
        self->_preload(index + 1);
        co_return;
    }
    self->m_shownQid = qid;
    self->rebuild();
    self->followUps(qid, index);
}

void QuizScreenState::_goTo(int index)
{
    const std::optional<qint64> found = idAt(index);
    // Moving to the current position does nothing if its question is loaded. If it is not, the
    // move goes on, so a position that failed can be tried again.
    if (!found || (index == m_currentIndex && _currentQ()))
        return;
    m_highlights->_dismissHighlightPill();
    const qint64 qid = *found;
    // The window starts at the target itself and also covers the three questions after it.
    _preload(index);
    if (renderable(qid)) {
        // A move to a question already here also takes a generation, so an earlier move still loading cannot
        // change the screen after it.
        ++m_loadGeneration;
        m_currentIndex = index;
        m_shownQid = qid;
        m_error.reset();
        // The generation taken above makes any load under way return without touching this flag,
        // so it would stay set if it were not cleared here.
        m_loading = false;
        rebuild();
        Q_EMIT scrollToTopRequested();
        followUps(qid, index);
        return;
    }
    (void)_goToWhenReady(index, qid);
}

QCoro::Task<> QuizScreenState::_goToWhenReady(int index, qint64 qid)
{
    return launch(u"quiz move"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::goToWhenReadyRun, index, qid);
}

// m_currentIndex changes only after the answer is in, whether the fetch worked or not. On success
// the new question replaces the old one; on failure the error stands at the new position.
QCoro::Task<> QuizScreenState::goToWhenReadyRun(ScreenRun<QuizScreenState> self, int index, qint64 qid)
{
    const int generation = ++self->m_loadGeneration;
    // The question on screen stays while the next one loads.
    self->m_loading = true;
    self->m_error.reset();
    self->rebuild();

    QuizRepository *repository = self->repository();
    if (!repository)
        co_return;
    const qint64 step = self->m_args.bank.step;
    QString key = self->m_args.bank.key;
    const ApiResult<QuizQuestion> result = co_await repository->getQuestion(qid, step, std::move(key));
    if (!self)
        co_return;
    // Content that cannot be shown is not cached, so it cannot pass for a loaded question later.
    if (result.ok() && result.data && result.data->hasRenderableContent())
        self->m_questions.insert(qid, *result.data);
    // The generation alone decides here, because a move does not change m_currentIndex until this
    // point.
    if (generation != self->m_loadGeneration)
        co_return;
    self->m_loading = false;
    self->m_error.reset();
    self->m_currentIndex = index;
    // Asks the cache, not this result: the look-ahead started by _goTo() may have stored the
    // question even if this fetch failed.
    if (self->renderable(qid)) {
        self->m_shownQid = qid;
        self->rebuild();
        Q_EMIT self->scrollToTopRequested();
        self->followUps(qid, index);
        co_return;
    }
    // The error view stands for the new position; its Retry loads that position again.
    self->m_error = loadFailureText(result);
    self->rebuild();
}

// Looks at up to four positions from start, cut off at the end of the block: with 5 questions,
// start 3 covers 3 and 4. Questions already here just get their highlights; the others are
// fetched.
void QuizScreenState::_preload(int start)
{
    if (start < 0 || start >= _total())
        return;
    const int end = std::min(start + 4, _total());
    QList<qint64> missing;
    for (int i = start; i < end; ++i) {
        const qint64 qid = m_args.questionIds.at(i);
        if (renderable(qid)) {
            m_highlights->_fetchHighlightsIfNeeded(qid);
            continue;
        }
        // An entry that cannot be shown is dropped, so it does not linger in the cache if the new
        // fetch fails.
        m_questions.remove(qid);
        // A question listed twice within the window is asked for once.
        if (!missing.contains(qid))
            missing.append(qid);
    }
    for (qint64 qid : missing) {
        // A look-ahead of the same question already under way is not asked for again.
        if (m_preloading.contains(qid))
            continue;
        // Marked before the launch, so a further _preload() during the request skips this id until
        // preloadRun() takes the mark off.
        m_preloading.insert(qid);
        (void)launch(u"quiz look-ahead"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::preloadRun, qid);
    }
}

QCoro::Task<> QuizScreenState::preloadRun(ScreenRun<QuizScreenState> self, qint64 qid)
{
    QuizRepository *repository = self->repository();
    if (!repository) {
        // The mark has to go on this path too, or the question would be skipped by every later
        // look-ahead.
        self->m_preloading.remove(qid);
        co_return;
    }
    const qint64 step = self->m_args.bank.step;
    QString key = self->m_args.bank.key;
    const ApiResult<QuizQuestion> result = co_await repository->getQuestion(qid, step, std::move(key));
    if (!self)
        co_return;
    // Taken off before the result is judged, so that a failed question can be asked for again.
    self->m_preloading.remove(qid);
    // Stored silently; failures are dropped and a later move asks again.
    if (result.ok() && result.data && result.data->hasRenderableContent()) {
        self->m_questions.insert(qid, *result.data);
        self->m_highlights->_fetchHighlightsIfNeeded(qid);
    }
}

// Turns a stored text record into the answer ids the session works with. The verdict is taken from
// the record as it stands; an id is looked up only when the question is loaded and has no stored
// id of 1 or more.
void QuizScreenState::_resolveTextAnswer(qint64 qid)
{
    const QuizTextAnswer *record = m_args.initialTextAnswers ? m_args.initialTextAnswers->find(qid) : nullptr;
    // A question answered in this session keeps that answer's verdict: the stored record is of the old answer.
    if (!record || m_answeredHere.contains(qid))
        return;
    // Recorded before the returns below, so the verdict counts even if no id can be worked out.
    m_correctness.insert(qid, record->isCorrect);
    const qint64 *stored = m_answers.find(qid);
    const QuizQuestion *q = m_questions.find(qid);
    // Values below 1 are marks, not option ids, and get replaced: a stored -1 with a correct
    // record becomes the real id, say 7.
    if ((stored && *stored >= 1) || !q)
        return;

    if (!q->isSATA) {
        qint64 id = 0;
        // For a correct record the text is not compared; the first correct id is taken.
        if (record->isCorrect) {
            const QList<qint64> ids = correctIds(*q);
            if (ids.isEmpty())
                return;
            id = ids.first();
        } else {
            // Both sides go through toComparable(), since the record and the options are compared
            // as text and not by id.
            const QString wanted = HtmlText::toComparable(record->text);
            bool matched = false;
            for (const QuizAnswer &a : q->answers) {
                if (HtmlText::toComparable(a.answerText) == wanted) {
                    id = a.id;
                    matched = true;
                    break;
                }
            }
            bool isNumber = false;
            const qint64 number = wanted.toLongLong(&isNumber);
            // The number is tried as an id only if no option text matched. For a record "12", an
            // option that reads 12 wins over the option whose id is 12.
            for (int i = 0; !matched && isNumber && i < q->answers.size(); ++i) {
                if (q->answers.at(i).id == number) {
                    id = number;
                    matched = true;
                }
            }
        }
        // With no match the id is still 0, which _verdictFor() reads as wrong. The question then
        // counts as answered, and the next visit tries the match again.
        m_answers.insert(qid, id);
        rebuild();
        return;
    }

    InsertionOrderedSet<qint64> picks;
    if (record->isCorrect) {
        picks = InsertionOrderedSet<qint64>::fromRange(correctIds(*q));
    } else {
        // A wrong multiple answer is stored as texts joined by "|". For "Fever|Cough" with options
        // 3 Fever and 5 Cough, the picks become 3 and 5; pieces that match no option are left out.
        for (const QString &piece : record->text.split(u'|')) {
            const QString wanted = HtmlText::toComparable(piece);
            if (wanted.isEmpty())
                continue;
            for (const QuizAnswer &a : q->answers) {
                if (HtmlText::toComparable(a.answerText) == wanted) {
                    picks.insert(a.id);
                    break;
                }
            }
        }
    }
    // Unlike the single-answer case, nothing is stored when no piece matches.
    if (picks.isEmpty())
        return;
    // The first pick has to be read before the next line moves the set away.
    m_answers.insert(qid, *picks.first());
    m_sataPicks.insert(qid, std::move(picks));
    rebuild();
}

void QuizScreenState::_fetchNoteIfNeeded(qint64 qid)
{
    // Marked before it is sent, so a question's note is asked for once in a session.
    if (!m_noteRequested.insert(qid))
        return;
    (void)launch(u"quiz note"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::noteRun, qid);
}

QCoro::Task<> QuizScreenState::noteRun(ScreenRun<QuizScreenState> self, qint64 qid)
{
    QuizRepository *repository = self->repository();
    if (!repository)
        co_return;
    QString key = self->m_args.bank.key;
    const ApiResult<QString> note = co_await repository->getNote(qid, std::move(key));
    // After a failure the id stays in m_noteRequested, so this run is not started again for it.
    if (!self || !note.ok())
        co_return;
    // A successful answer without data is kept as an empty note.
    self->m_notes.insert(qid, note.data.value_or(QString()));
    self->rebuild();
}

QCoro::Task<> QuizScreenState::_loadFavorites()
{
    return launch(u"quiz favourites"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::favoritesRun);
}

QCoro::Task<> QuizScreenState::favoritesRun(ScreenRun<QuizScreenState> self)
{
    QuizRepository *repository = self->repository();
    if (!repository)
        co_return;
    QString key = self->m_args.bank.key;
    const QSet<qint64> favourites = co_await repository->favoriteIds(std::move(key));
    if (!self || favourites.isEmpty())
        co_return;
    bool added = false;
    for (qint64 qid : self->m_args.questionIds) {
        // insert() stands on the left so that it runs for each favourite; with added first, the
        // short-circuit would skip every insertion after the first new one.
        if (favourites.contains(qid))
            added = self->m_flagged.insert(qid) || added;
    }
    if (added)
        self->rebuild();
}

QCoro::Task<> QuizScreenState::_loadExistingReflections()
{
    return launch(u"quiz reflections"_s, LaunchOptions{.showsLoading = false}, &QuizScreenState::reflectionsRun);
}

// Reads from one source only: the local database when offline, the service when online. If that
// source fails, the reflections already held stay and the other is not tried.
QCoro::Task<> QuizScreenState::reflectionsRun(ScreenRun<QuizScreenState> self)
{
    if (self->m_args.questionIds.isEmpty())
        co_return;
    const QString key = self->m_args.bank.key;
    const QList<qint64> ids = self->m_args.questionIds;
    Connectivity *connectivity = self->services().connectivity;
    // Without a connectivity service the quiz counts as online and asks the service.
    const bool online = connectivity ? connectivity->isOnline() : true;

    if (!online) {
        OfflineDb *db = self->services().offlineDb.get();
        if (!db)
            co_return;
        std::vector<qint64> wanted(ids.cbegin(), ids.cend());
        const DbResult<QMap<qint64, QString>> local = co_await db->getReflectionsForQuestions(key, std::move(wanted));
        if (!self || !local.ok() || local->isEmpty())
            co_return;
        for (auto it = local->cbegin(); it != local->cend(); ++it)
            self->m_reflections.insert(it.key(), it.value());
        self->rebuild();
        co_return;
    }

    ApiClient *api = self->services().api.get();
    if (!api)
        co_return;
    // The ids of the whole block go into one request as a comma-separated list, such as "4,7,9".
    QStringList joined;
    for (qint64 id : ids)
        joined.append(QString::number(id));
    RequestOptions options;
    options.query.append(qMakePair(u"qbank_id"_s, key));
    options.query.append(qMakePair(u"question_ids"_s, joined.join(u',')));
    QString path = u"/api/reflections/for-block"_s;
    const ApiResult<ApiResponse> answer = co_await api->get(std::move(path), std::move(options));
    if (!self || !answer.ok() || !answer.data)
        co_return;
    // Any other shape counts as no reflections.
    const std::optional<JsonRead::Json> body = ServiceAnswer::object(*answer.data);
    if (!body)
        co_return;
    const JsonRead::Json &reflections = JsonRead::at(*body, "reflections");
    if (!reflections.is_object() || reflections.empty())
        co_return;
    bool added = false;
    for (auto it = reflections.begin(); it != reflections.end(); ++it) {
        bool isInteger = false;
        const qint64 qid = QString::fromStdString(it.key()).toLongLong(&isInteger);
        // A bad entry is skipped by itself: of {"12": "A", "x": "B", "13": 4} only question 12
        // gets a reflection.
        if (!isInteger || !it.value().is_string())
            continue;
        self->m_reflections.insert(qid, QString::fromStdString(it.value().get<std::string>()));
        added = true;
    }
    if (added)
        self->rebuild();
}
