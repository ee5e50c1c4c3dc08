/*
 * Drives the screen where a quiz block is put together: it loads a bank's metadata and saved
 * choices, keeps the picked filters, shows a live count of matching questions, searches the bank
 * and starts blocks. Filter setters store the choice and restart a delayed count; the three ways
 * to start a block fill a BlockStart and meet in _startAndOpen, which creates the block, opens the
 * player and reloads the screen once it closes. Coroutines test self after an await, because the
 * screen may be gone by then. Generation counters drop count and search answers overtaken by a
 * newer request.
 */
#include "features/qbank/presentation/block_setup/block_setup_screen_state.h"

#include "core/offline/download_service.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/util/json_read.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/data/block_filter_store.h"
#include "features/qbank/data/block_setup_prefs.h"
#include "features/qbank/domain/block_setup_text.h"
#include "features/qbank/domain/repositories/qbank_repository.h"
#include "features/qbank/domain/repositories/quiz_repository.h"
#include "features/qbank/presentation/block_setup/block_setup_sheets.h"
#include "features/qbank/presentation/quiz_route.h"
#include "features/qbank/services/offline_search_index.h"

#include <QQmlEngine>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
using Json = nlohmann::ordered_json;

const QString kFavourites = QStringLiteral("Favourites");

QSet<qint64> setOf(const QList<qint64> &ids)
{
    return QSet<qint64>(ids.begin(), ids.end());
}

// The saved ids of a list under key (integers only).
QList<qint64> savedIds(const Json &saved, const char *key)
{
    QList<qint64> ids;
    const Json &list = JsonRead::at(saved, key);
    // Anything but an array gives an empty list, which _loadMeta treats the same as nothing saved.
    if (!list.is_array())
        return ids;
    for (const Json &item : list) {
        if (item.is_number_integer() || item.is_number_unsigned()) {
            if (const std::optional<qint64> id = JsonRead::integer(item))
                ids.append(*id);
        }
    }
    return ids;
}

// Keeps the order of the full list, not of the ids, and drops ids that no entry has: from entries
// 1, 2, 3 the ids 3, 1, 9 pick 1 and 3.
template<typename Entry> QList<Entry> chosenOf(const QList<Entry> &all, const QSet<qint64> &ids)
{
    QList<Entry> chosen;
    for (const Entry &entry : all) {
        if (ids.contains(entry.id))
            chosen.append(entry);
    }
    return chosen;
}

template<typename Entry> QStringList namesOf(const QList<Entry> &entries)
{
    QStringList names;
    for (const Entry &entry : entries)
        names.append(entry.name);
    return names;
}

template<typename Entry> QList<qint64> idsOf(const QList<Entry> &entries)
{
    QList<qint64> ids;
    for (const Entry &entry : entries)
        ids.append(entry.id);
    return ids;
}

QString joinedIds(const QList<qint64> &ids)
{
    QStringList texts;
    for (qint64 id : ids)
        texts.append(QString::number(id));
    return texts.join(u", "_s);
}

// The fallback also covers an answer that carries no error at all, such as an ok one without data.
QString messageOr(const std::optional<ApiError> &error, const QString &fallback)
{
    if (error && !error->message.isEmpty())
        return error->message;
    return fallback;
}

QVariant prefetchedValue(const QMap<qint64, QuizQuestion> &cache)
{
    // An empty cache becomes an invalid QVariant instead of an empty map, so the player's
    // arguments show plainly that nothing was prefetched.
    if (cache.isEmpty())
        return {};
    return QVariant::fromValue(cache);
}

QVariantList variantIds(const QList<qint64> &ids)
{
    QVariantList list;
    for (qint64 id : ids)
        list.append(id);
    return list;
}

// An element that does not convert to a number becomes 0; chosenOf later drops it unless an entry
// has that id.
QSet<qint64> idSetOf(const QVariantList &ids)
{
    QSet<qint64> set;
    for (const QVariant &id : ids)
        set.insert(id.toLongLong());
    return set;
}

// Writes the labels of a started block and then, for a timed one, its timer, one after the other.
QCoro::Task<> saveBlockFilters(QString blockId, QString subjects, QString systems, QString qids, bool timed,
                               bool reveal, double seconds)
{
    co_await BlockFilterStore::save(blockId, subjects, systems, qids);
    if (timed)
        co_await BlockFilterStore::saveTimer(blockId, reveal, seconds);
}
} // namespace

// ---- the filters

QCoro::Task<std::optional<QSet<qint64>>> resolveFilteredIds(QuizRepository *repository, BlockFilters filters)
{
    using Ids = std::optional<QSet<qint64>>;
    // An empty optional means the lookup failed, an empty set means nothing matched. _startQuiz
    // shows different messages for the two, so a failure must not be turned into an empty set.
    if (!repository)
        co_return Ids();
    // The lambda uses its captures and filters after a suspension, so it has to outlive the calls
    // made through it. It does, because it sits in this coroutine's frame and its calls are
    // awaited on the spot.
    const auto idsFor = [repository, &filters](std::optional<QString> difficulty, std::optional<QList<qint64>> ids,
                                               std::optional<QString> status) -> QCoro::Task<Ids> {
        const ApiResult<QList<qint64>> answer =
            co_await repository->getQuestionIds(std::move(ids), filters.step, std::move(difficulty), std::move(status),
                                                filters.subjectIds, filters.systemIds);
        if (!answer.ok())
            co_return Ids();
        // An ok answer without data counts as no match, not as a failure.
        co_return answer.data ? setOf(*answer.data) : QSet<qint64>();
    };

    // Values within a group are united, the two groups are then intersected. With easy giving 1
    // and 2, hard giving 5, and unused giving 2, 5 and 8, the result is 2 and 5. A group whose
    // optional stays unset does not restrict anything.
    Ids difficulties;
    if (!filters.difficulties.isEmpty()) {
        QSet<qint64> all;
        for (const QString &difficulty : filters.difficulties) {
            std::optional<QString> level = difficulty.toLower();
            std::optional<QList<qint64>> noIds;
            std::optional<QString> noStatus;
            const Ids part = co_await idsFor(std::move(level), std::move(noIds), std::move(noStatus));
            if (!part)
                co_return Ids();
            all.unite(*part);
        }
        difficulties = std::move(all);
    }

    Ids statuses;
    // Favourites take precedence: when favourites() holds, the other picked statuses are not
    // looked at.
    if (filters.favourites()) {
        const QString key = filters.bankKey;
        const ApiResult<QList<qint64>> favs = co_await repository->getFavIds(key);
        if (!favs.ok())
            co_return Ids();
        const QList<qint64> favIds = favs.data.value_or(QList<qint64>());
        // Without favourites the result is already known, so no query goes out with an empty id
        // list. The set must still be assigned: an unset optional would read as no status filter
        // and let other questions through.
        if (favIds.isEmpty()) {
            statuses = QSet<qint64>();
        } else {
            std::optional<QString> noLevel;
            std::optional<QList<qint64>> favourites = favIds;
            std::optional<QString> noStatus;
            // The favourites go through the same query as the rest, so the subject and system
            // filters narrow them too.
            const Ids part = co_await idsFor(std::move(noLevel), std::move(favourites), std::move(noStatus));
            if (!part)
                co_return Ids();
            statuses = part;
        }
    } else if (!filters.statuses.isEmpty()) {
        QSet<qint64> all;
        for (const QString &status : filters.statuses) {
            // Favourites took the branch above, so whatever is not "Unused" here is asked for as
            // incorrect. A further option in statusSheet would need its own mapping.
            std::optional<QString> name = status == u"Unused" ? u"unused"_s : u"incorrect"_s;
            std::optional<QString> noLevel;
            std::optional<QList<qint64>> noIds;
            const Ids part = co_await idsFor(std::move(noLevel), std::move(noIds), std::move(name));
            if (!part)
                co_return Ids();
            all.unite(*part);
        }
        statuses = std::move(all);
    }

    if (difficulties && statuses)
        co_return difficulties->intersect(*statuses);
    if (difficulties)
        co_return difficulties;
    if (statuses)
        co_return statuses;
    // Neither group is set, so step, subjects and systems alone decide which ids come back.
    std::optional<QString> noLevel;
    std::optional<QList<qint64>> noIds;
    std::optional<QString> noStatus;
    const Ids everything = co_await idsFor(std::move(noLevel), std::move(noIds), std::move(noStatus));
    co_return everything;
}

// ---- the controller

BlockSetupScreenState::BlockSetupScreenState(QObject *parent)
    : BlockSetupScreenState(AppServices(), QBankModel(), parent)
{
}

BlockSetupScreenState::BlockSetupScreenState(AppServices services, QBankModel bank, QObject *parent)
    : ScreenController(std::move(services), parent)
    , m_bank(std::move(bank))
    , m_random(&BlockBuilder::freshRandom)
{
    // From here on both timers exist. scheduleCount and onSearchChanged rely on that and use them
    // without a null check.
    setTimerFactory([] { return std::make_unique<QtOneShotTimer>(); });
}

BlockSetupScreenState::~BlockSetupScreenState()
{
    // A delay still running must not outlive the screen. The timer callbacks also hold a QPointer,
    // so they do nothing should one still fire.
    if (m_countTimer)
        m_countTimer->stop();
    if (m_searchTimer)
        m_searchTimer->stop();
}

// The factory is called twice because the count delay and the search delay run independently; it
// has to hand out a separate timer per call.
void BlockSetupScreenState::setTimerFactory(const OneShotTimerFactory &factory)
{
    m_countTimer = factory();
    m_searchTimer = factory();
}

QVariantMap BlockSetupScreenState::bankMap() const
{
    return {{u"step"_s, m_bank.step}, {u"key"_s, m_bank.key}, {u"name"_s, m_bank.name}, {u"count"_s, m_bank.count}};
}

void BlockSetupScreenState::setBankValue(const QVariant &value)
{
    // canConvert alone also accepts types that can merely be converted to QBankModel, so the exact
    // type is compared as well. Other values are read as a map; one that is no map yields an empty
    // map, which leaves step and count at 0 and key and name empty.
    if (value.canConvert<QBankModel>() && value.metaType() == QMetaType::fromType<QBankModel>()) {
        m_bank = value.value<QBankModel>();
        Q_EMIT bankChanged();
        return;
    }
    setBankMap(value.toMap());
}

void BlockSetupScreenState::setBankMap(const QVariantMap &bank)
{
    // The keys match those bankMap writes, so a map from there restores the same bank; missing
    // keys fall back to 0 or an empty string. The metadata is not reloaded here and follows only
    // with the next load.
    m_bank.step = bank.value(u"step"_s).toLongLong();
    m_bank.key = bank.value(u"key"_s).toString();
    m_bank.name = bank.value(u"name"_s).toString();
    m_bank.count = bank.value(u"count"_s).toLongLong();
    Q_EMIT bankChanged();
}

void BlockSetupScreenState::setCategory(const QVariant &category)
{
    m_category = category;
    Q_EMIT bankChanged();
}

void BlockSetupScreenState::setHighlightColor(const QColor &color)
{
    if (color == m_highlight)
        return;
    m_highlight = color;
    // The colour is written into the text of the hit rows, so they have to be built again from the
    // same hits.
    setHits(m_hits);
    Q_EMIT searchChanged();
}

void BlockSetupScreenState::onStart()
{
    // The load, the mirror and the search prewarm run side by side and none waits for another. The
    // mirror is detached, so it is not one of this screen's launches.
    launchLoad();
    if (DownloadService *downloads = services().downloads.get())
        spawnDetached(downloads->maybeMirrorForBank(m_bank.key), u"mirror bank"_s);
    launch(u"prewarm search"_s, {.showsLoading = false}, &BlockSetupScreenState::_prewarmSearch);
}

void BlockSetupScreenState::launchLoad()
{
    launch(u"block setup"_s, {.key = u"load"_s}, &BlockSetupScreenState::_loadMeta);
}

QCoro::Task<> BlockSetupScreenState::loadMeta()
{
    return launch(u"block setup"_s, {.key = u"load"_s}, &BlockSetupScreenState::_loadMeta);
}

QCoro::Task<> BlockSetupScreenState::_loadMeta(ScreenRun<BlockSetupScreenState> self)
{
    // Loader, step and key are read together before the first await, so both tasks work on the
    // same bank even if setBankMap changes it in the meantime.
    const BlockSetupMetaLoader loader = self->m_metaLoader;
    QBankRepository *banks = self->services().qbank.get();
    const qint64 step = self->m_bank.step;
    const QString key = self->m_bank.key;
    // Both start before either is awaited.
    QCoro::Task<ApiResult<BlockSetupMeta>> metaTask = loader ? loader(step) : loadBlockSetupMeta(banks, step);
    QCoro::Task<std::optional<Json>> prefsTask = BlockSetupPrefs::load(key);
    const ApiResult<BlockSetupMeta> answer = co_await std::move(metaTask);
    const std::optional<Json> saved = co_await std::move(prefsTask);
    if (!self)
        co_return;
    // Returns before a member is written, so a failed load leaves earlier metadata and choices in
    // place.
    if (!answer.ok() || !answer.data) {
        self->showError(messageOr(answer.error, u"Failed to load metadata"_s));
        co_return;
    }
    const BlockSetupMeta &meta = *answer.data;
    // The full lists are the default selection, with which allSubjectsSelected and
    // allSystemsSelected report true.
    QList<SetupSubject> subjects = meta.subjects;
    QList<SetupSystem> systems = meta.systems;
    // The default is the bank's total held within 1 and 40: a total of 0 gives 1, 25 gives 25 and
    // 300 gives 40.
    int number = meta.total < 1 ? 1 : (meta.total > 40 ? 40 : int(meta.total));
    QString mode = u"Tutor"_s;
    QStringList difficulties;
    QStringList statuses;
    double seconds = 90.0;
    bool reveal = false;
    if (saved && saved->is_object()) {
        // Saved ids the bank no longer has drop out. If none is left the full list stays, so an
        // outdated save cannot leave the selection empty.
        const QList<SetupSubject> savedSubjects = chosenOf(meta.subjects, setOf(savedIds(*saved, "subjectIds")));
        if (!savedSubjects.isEmpty())
            subjects = savedSubjects;
        const QList<SetupSystem> savedSystems = chosenOf(meta.systems, setOf(savedIds(*saved, "systemIds")));
        if (!savedSystems.isEmpty())
            systems = savedSystems;
        // A saved 60 in a bank of 25 becomes 25. A saved 0, a negative number or a fraction is
        // ignored and the default stays.
        const Json &n = JsonRead::at(*saved, "numQuestions");
        if (n.is_number_integer() || n.is_number_unsigned()) {
            const std::optional<qint64> value = JsonRead::integer(n);
            // Never below 1, also when the bank has no question.
            if (value && *value > 0)
                number = int(std::max<qint64>(1, std::min<qint64>(*value, meta.total)));
        }
        const Json &savedMode = JsonRead::at(*saved, "testMode");
        if (savedMode.is_string())
            mode = JsonRead::text(savedMode);
        difficulties = BlockSetupPrefs::restoreFilterSet(*saved, "difficulties", "difficulty", u"All"_s);
        statuses = BlockSetupPrefs::restoreFilterSet(*saved, "statuses", "statusFilter", u"All Questions"_s);
        // Zero, a negative number or an unreadable value keeps the 90 seconds.
        const std::optional<double> savedSeconds = JsonRead::number(JsonRead::at(*saved, "secondsPerQuestion"));
        if (savedSeconds && *savedSeconds > 0)
            seconds = *savedSeconds;
        const Json &savedReveal = JsonRead::at(*saved, "revealAnswersTimed");
        // The type test has to come first, because get throws for a JSON value that is not a
        // boolean.
        reveal = savedReveal.is_boolean() && savedReveal.get<bool>();
    }
    // The members are written in one go after the last await, with no signal between them, so
    // listeners do not meet new metadata with old selections. setSubjectIds, setSystemIds and
    // runCount return early as long as m_meta is empty.
    BlockSetupScreenState *state = self.get();
    state->m_meta = meta;
    state->m_numQuestions = number;
    state->m_testMode = mode;
    state->m_difficulties = difficulties;
    state->m_statuses = statuses;
    state->m_seconds = seconds;
    state->m_reveal = reveal;
    state->m_selectedSubjects = subjects;
    state->m_selectedSystems = systems;
    state->showData(QVariant(true));
    Q_EMIT state->choicesChanged();
    // The count shown so far may belong to other filters, so the loaded ones are counted anew.
    state->scheduleCount();
}

// ---- selection state and labels

bool BlockSetupScreenState::allSubjectsSelected() const
{
    // Comparing sizes is enough because the selection is drawn from the metadata's own list by
    // chosenOf. An empty selection counts as everything too, and so does the time before the
    // metadata has arrived.
    return !m_meta || m_selectedSubjects.isEmpty() || m_selectedSubjects.size() == m_meta->subjects.size();
}

bool BlockSetupScreenState::allSystemsSelected() const
{
    return !m_meta || m_selectedSystems.isEmpty() || m_selectedSystems.size() == m_meta->systems.size();
}

QList<qint64> BlockSetupScreenState::selectedSubjectIds() const
{
    return idsOf(m_selectedSubjects);
}

QList<qint64> BlockSetupScreenState::selectedSystemIds() const
{
    return idsOf(m_selectedSystems);
}

QString BlockSetupScreenState::subjectLabel() const
{
    return BlockSetupText::selectionLabel(u"All Subjects"_s, namesOf(m_selectedSubjects), allSubjectsSelected());
}

QString BlockSetupScreenState::systemLabel() const
{
    return BlockSetupText::selectionLabel(u"All Systems"_s, namesOf(m_selectedSystems), allSystemsSelected());
}

QString BlockSetupScreenState::difficultyLabel() const
{
    return BlockSetupText::selectionLabel(u"All"_s, m_difficulties, false);
}

QString BlockSetupScreenState::statusLabel() const
{
    return BlockSetupText::selectionLabel(u"All Questions"_s, m_statuses, false);
}

QString BlockSetupScreenState::revealSubtitle() const
{
    return m_reveal ? u"Answer + explanation shown after each question"_s
                    : u"Answers stay hidden until the block ends"_s;
}

QString BlockSetupScreenState::timePerQuestionLabel() const
{
    return BlockSetupText::timePerQuestionLabel(m_seconds, m_numQuestions);
}

qint64 BlockSetupScreenState::availableCount() const
{
    // The last live count comes before the bank's total, and the total before the count that came
    // with the bank, so there is a number to show before either has been loaded.
    if (m_matchCount)
        return *m_matchCount;
    if (m_meta)
        return m_meta->total;
    return m_bank.count;
}

QString BlockSetupScreenState::availableText() const
{
    // With 10 questions chosen and 250 matching this reads "10 of 250 Available".
    return QString::number(m_numQuestions) + u" of "_s + QString::number(availableCount()) + u" Available"_s;
}

BlockFilters BlockSetupScreenState::filters() const
{
    // The filters are returned by value, so a lookup goes on with the ones it began with while the
    // user changes the screen. Ids are filled in only for a partial choice, such as 3 of 12; a
    // full and an empty selection both leave the list empty.
    BlockFilters filters;
    filters.step = m_bank.step;
    filters.bankKey = m_bank.key;
    if (!allSubjectsSelected())
        filters.subjectIds = selectedSubjectIds();
    if (!allSystemsSelected())
        filters.systemIds = selectedSystemIds();
    filters.difficulties = m_difficulties;
    filters.statuses = m_statuses;
    return filters;
}

void BlockSetupScreenState::setSubjectIds(const QVariantList &ids)
{
    if (!m_meta)
        return;
    // The ids are matched against the metadata, so unknown ones vanish and the order is the
    // bank's. An empty result counts as everything selected.
    m_selectedSubjects = chosenOf(m_meta->subjects, idSetOf(ids));
    Q_EMIT choicesChanged();
    scheduleCount();
}

void BlockSetupScreenState::setSystemIds(const QVariantList &ids)
{
    if (!m_meta)
        return;
    m_selectedSystems = chosenOf(m_meta->systems, idSetOf(ids));
    Q_EMIT choicesChanged();
    scheduleCount();
}

void BlockSetupScreenState::setDifficulties(const QStringList &values)
{
    m_difficulties = values;
    // resolveFilteredIds sends one query per entry, so a repeated value would ask for the same ids
    // twice.
    m_difficulties.removeDuplicates();
    Q_EMIT choicesChanged();
    scheduleCount();
}

void BlockSetupScreenState::setStatuses(const QStringList &values)
{
    m_statuses = values;
    m_statuses.removeDuplicates();
    Q_EMIT choicesChanged();
    scheduleCount();
}

void BlockSetupScreenState::setTestMode(const QString &mode)
{
    // No recount follows here or in the next three methods: mode, number, seconds and reveal do
    // not change which questions match.
    m_testMode = mode;
    Q_EMIT choicesChanged();
}

void BlockSetupScreenState::setNumQuestions(int value)
{
    // Only the lower bound is kept here, so 0 becomes 1. The upper one comes from _refreshCount,
    // which lowers the number when fewer questions match.
    m_numQuestions = std::max(1, value);
    Q_EMIT choicesChanged();
}

void BlockSetupScreenState::setSecondsPerQuestion(double value)
{
    m_seconds = value;
    Q_EMIT choicesChanged();
}

void BlockSetupScreenState::toggleReveal()
{
    m_reveal = !m_reveal;
    Q_EMIT choicesChanged();
}

// ---- the live count

void BlockSetupScreenState::scheduleCount()
{
    // Stopping before starting restarts the delay, so several changes made within kCountDelayMs of
    // one another lead to a single count with the last filters.
    m_countTimer->stop();
    QPointer<BlockSetupScreenState> self(this);
    m_countTimer->start(kCountDelayMs, [self] {
        if (self)
            self->runCount();
    });
}

QCoro::Task<> BlockSetupScreenState::runCount()
{
    if (!m_meta)
        co_return;
    // The run keeps this number and compares it with m_countGen when its answer is in. If run 3
    // answers after run 4 has begun, 3 no longer equals 4 and its count is dropped; m_counting
    // then stays true until run 4 clears it.
    const int generation = ++m_countGen;
    m_counting = true;
    Q_EMIT choicesChanged();
    QString name = u"live count"_s;
    LaunchOptions options{.showsLoading = false};
    co_await launch(std::move(name), std::move(options), &BlockSetupScreenState::_refreshCount, generation);
}

QCoro::Task<> BlockSetupScreenState::_refreshCount(ScreenRun<BlockSetupScreenState> self, int generation)
{
    QuizRepository *repository = self->services().quiz.get();
    const BlockFilters filters = self->filters();
    const std::optional<QSet<qint64>> ids = co_await resolveFilteredIds(repository, filters);
    if (!self)
        co_return;
    BlockSetupScreenState *state = self.get();
    // Only the newest run applies; an older, slower one never overwrites it.
    if (generation != state->m_countGen)
        co_return;
    // A failed lookup keeps the last count, or gives 0 if there was none. An empty set is a real
    // answer and sets the count to 0.
    const qint64 count = ids ? qint64(ids->size()) : state->m_matchCount.value_or(0);
    state->m_matchCount = count;
    state->m_counting = false;
    // With 40 questions asked for and 12 matching, the number becomes 12. A count of 0 leaves it
    // alone, which keeps it at 1 or more, and a larger count later does not raise it again.
    if (count > 0 && count < state->m_numQuestions)
        state->m_numQuestions = int(count);
    Q_EMIT state->choicesChanged();
}

// ---- dialogs and snack bars

void BlockSetupScreenState::showSnack(const QString &text)
{
    if (SnackbarHost *snackbars = services().snackbars)
        snackbars->show(text);
}

int BlockSetupScreenState::showProgress(const QString &text)
{
    DialogHost *dialogs = services().dialogs;
    // 0 stands for no dialog. closeProgress ignores it, so callers can pass the id back without a
    // check.
    return dialogs ? dialogs->showProgress(text) : 0;
}

void BlockSetupScreenState::closeProgress(int id)
{
    if (DialogHost *dialogs = services().dialogs; dialogs && id > 0)
        dialogs->close(id);
}

QVariantMap BlockSetupScreenState::quizArguments(const QString &blockId, const QList<qint64> &ids, const QString &mode,
                                                 const QString &subjects, const QString &systems, const QString &qids,
                                                 std::optional<double> secPerQ, bool reveal,
                                                 const QVariant &prefetched) const
{
    // These are the values of a block not yet begun: first question, no time used, not completed.
    // An untimed block passes an invalid QVariant as secPerQ, which keeps it apart from 0 seconds.
    return {
        {u"bank"_s, bankMap()},
        {u"blockId"_s, blockId},
        {u"questionIds"_s, variantIds(ids)},
        {u"mode"_s, mode},
        {u"completed"_s, false},
        {u"subjects"_s, subjects},
        {u"systems"_s, systems},
        {u"qids"_s, qids},
        {u"startIndex"_s, 0},
        {u"secPerQ"_s, secPerQ ? QVariant(*secPerQ) : QVariant()},
        {u"revealAnswers"_s, reveal},
        {u"elapsedSeconds"_s, 0},
        {u"prefetched"_s, prefetched},
    };
}

QCoro::Task<> BlockSetupScreenState::_openBlock(ScreenRun<BlockSetupScreenState> self, QVariantMap arguments)
{
    // The progress dialog is still open at this point, since _startAndOpen closes it only on
    // failure; the dialog host is therefore handed on together with the navigator.
    Navigator *navigator = self->services().navigator;
    DialogHost *dialogs = self->services().dialogs;
    const std::optional<QVariant> closed = co_await pushQuizDismissingLoader(navigator, dialogs, arguments);
    Q_UNUSED(closed);
    if (!self)
        co_return;
    Q_EMIT self->quizClosed();
    // Answers given in the block can change which questions are unused or incorrect. The reload
    // reads metadata and saved choices again and ends in a new count.
    self->launchLoad();
}

// ---- starting a block from the filters

void BlockSetupScreenState::startQuiz()
{
    runStartQuiz();
}

QCoro::Task<> BlockSetupScreenState::runStartQuiz()
{
    return launch(u"start block"_s, {.showsLoading = false}, &BlockSetupScreenState::_startQuiz);
}

QCoro::Task<> BlockSetupScreenState::_startQuiz(ScreenRun<BlockSetupScreenState> self)
{
    QuizRepository *repository = self->services().quiz.get();
    // One dialog spans the lookup, the pool request and the creation of the block. The returns
    // below that show a message close it first; otherwise its id travels on in the BlockStart.
    const int progress = self->showProgress(u"Preparing block…"_s);
    const BlockFilters filters = self->filters();
    const std::optional<QSet<qint64>> candidates = co_await resolveFilteredIds(repository, filters);
    if (!self)
        co_return;
    if (!candidates) {
        self->closeProgress(progress);
        self->showSnack(u"Failed to load questions. Please try again."_s);
        co_return;
    }
    if (candidates->isEmpty()) {
        self->closeProgress(progress);
        self->showSnack(filters.favourites() ? u"You have no favourited questions for this QBank."_s
                                             : u"No questions match your filters."_s);
        co_return;
    }
    // The repository cannot be null here: resolveFilteredIds answers a null one with an empty
    // optional, and that case has returned above.
    const ApiResult<std::vector<Json>> pool =
        co_await repository->getQuestionPool(filters.step, filters.subjectIds, filters.systemIds);
    if (!self)
        co_return;
    if (!pool.ok()) {
        self->closeProgress(progress);
        self->showSnack(u"Failed to load questions: "_s + messageOr(pool.error, QString()));
        co_return;
    }
    // m_random is a factory, called once per start, so a block gets its own random source.
    BlockBuilder::Random random = self->m_random();
    const std::vector<Json> entries = pool.data.value_or(std::vector<Json>());
    const QList<qint64> ids = buildBlock(entries, *candidates, self->m_numQuestions, random);
    // Candidates and pool come from separate requests, so having candidates does not guarantee
    // that a block can be built from the pool.
    if (ids.isEmpty()) {
        self->closeProgress(progress);
        self->showSnack(u"No questions match your filters."_s);
        co_return;
    }

    BlockStart start = self->blockStart(self->m_bank.name, ids, progress, u"Failed to start block: "_s);
    // The label stays empty when the whole list is selected; a partial choice is joined by name,
    // as in "Anatomy, Pathology".
    start.subjects = self->allSubjectsSelected() ? QString() : namesOf(self->m_selectedSubjects).join(u", "_s);
    start.systems = self->allSystemsSelected() ? QString() : namesOf(self->m_selectedSystems).join(u", "_s);
    // The choices are only attached here; _startAndOpen saves them once the block has been
    // created. The other two ways to start a block leave them unset, so typed ids or a search hit
    // do not replace the saved filters.
    BlockSetupPrefs::Choices choices;
    choices.subjectIds = self->selectedSubjectIds();
    choices.systemIds = self->selectedSystemIds();
    choices.numQuestions = self->m_numQuestions;
    choices.testMode = self->m_testMode;
    choices.difficulties = self->m_difficulties;
    choices.statuses = self->m_statuses;
    choices.secondsPerQuestion = self->m_seconds;
    choices.revealAnswersTimed = self->m_reveal;
    start.choices = choices;
    // self is moved out here and must not be used after this line.
    co_await _startAndOpen(std::move(self), std::move(start));
}

// ---- starting a block from typed ids

void BlockSetupScreenState::startQuizByQids(const QString &text)
{
    runStartQuizByQids(text);
}

QCoro::Task<> BlockSetupScreenState::runStartQuizByQids(QString text)
{
    return launch(u"start block by ids"_s, {.showsLoading = false}, &BlockSetupScreenState::_startQuizByQids,
                  std::move(text));
}

QCoro::Task<> BlockSetupScreenState::_startQuizByQids(ScreenRun<BlockSetupScreenState> self, QString text)
{
    const QList<qint64> parsed = parseQids(text);
    if (parsed.isEmpty()) {
        self->showSnack(u"No valid question IDs found."_s);
        co_return;
    }
    QuizRepository *repository = self->services().quiz.get();
    const qint64 step = self->m_bank.step;
    const int progress = self->showProgress(u"Validating question IDs…"_s);
    // Only the ids and the step are passed, so the subject, system, difficulty and status filters
    // do not apply to typed ids.
    std::optional<QList<qint64>> asked = parsed;
    const ApiResult<QList<qint64>> found = co_await repository->getQuestionIds(std::move(asked), step);
    if (!self)
        co_return;
    // Closed as soon as the answer is in, so the returns below need not do it. A second dialog
    // opens once there are ids to start with.
    self->closeProgress(progress);
    if (!found.ok()) {
        self->showSnack(u"Failed to validate IDs: "_s + messageOr(found.error, QString()));
        co_return;
    }
    const QSet<qint64> present = setOf(found.data.value_or(QList<qint64>()));
    // Walking through parsed keeps the order in which the ids were typed, whatever order the
    // answer had: 30, 10, 99 with 99 missing from the bank gives 30, 10.
    QList<qint64> ids;
    for (qint64 id : parsed) {
        if (present.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty()) {
        self->showSnack(u"None of the entered IDs were found in this QBank."_s);
        co_return;
    }
    const int creating = self->showProgress(u"Creating block…"_s);
    BlockStart start = self->blockStart(self->m_bank.name, ids, creating, u"Failed to start block: "_s);
    // The subject and system labels stay empty, and the ids themselves describe the block, as in
    // "30, 10".
    start.qids = joinedIds(ids);
    co_await _startAndOpen(std::move(self), std::move(start));
}

// ---- search

void BlockSetupScreenState::onSearchChanged(const QString &text)
{
    m_searchField = text;
    const QString q = text.trimmed();
    // A keystroke cancels the search still waiting from the one before, so fast typing leads to
    // one query instead of one per letter.
    m_searchTimer->stop();
    // Two or more characters search, a single one leaves the panel open without hits, and none
    // closes it. The length is taken after trimming, so a letter followed by a space counts as
    // one.
    if (q.size() >= 2) {
        if (q == m_searchQuery) {
            // Back to the query whose answer is shown, or whose answer a newer query made us drop.
            if (m_searchApplied) {
                // The waiting search was stopped above, so nothing else would clear this flag.
                m_searching = false;
            } else {
                runSearchLater(q);
                return;
            }
            Q_EMIT searchChanged();
            return;
        }
        ++m_searchGen; // answers to any other query are stale now
        m_searchOpen = true;
        m_searching = true;
        // A page still on its way is dropped by the new generation and will not reset this flag
        // itself; left true, it would block loadMoreSearch.
        m_searchLoadingMore = false;
        m_searchHasMore = false;
        m_searchError.clear();
        Q_EMIT searchChanged();
        QPointer<BlockSetupScreenState> self(this);
        // The callback carries its own copy of q, since m_searchQuery holds the previous query
        // until _runSearch begins.
        m_searchTimer->start(kSearchDelayMs, [self, q] {
            if (self)
                self->launch(u"search"_s, {.showsLoading = false}, &BlockSetupScreenState::_runSearch, q);
        });
        return;
    }
    // Makes answers still on their way stale, so they cannot fill the list again after it has been
    // emptied.
    ++m_searchGen;
    resetSearch(!q.isEmpty());
}

void BlockSetupScreenState::runSearchLater(const QString &query)
{
    // The search starts at once here, unlike the delayed one in onSearchChanged.
    m_searchOpen = true;
    m_searching = true;
    m_searchError.clear();
    Q_EMIT searchChanged();
    launch(u"search"_s, {.showsLoading = false}, &BlockSetupScreenState::_runSearch, query);
}

void BlockSetupScreenState::resetSearch(bool open)
{
    // Callers stop the timer and raise m_searchGen first; otherwise a late search could undo the
    // reset. Clearing the query as well means that typing the same text again starts a new search.
    m_searchOpen = open;
    m_searching = false;
    m_searchLoadingMore = false;
    m_searchError.clear();
    m_searchHasMore = false;
    m_searchQuery.clear();
    m_searchApplied = false;
    setHits({});
    Q_EMIT searchChanged();
}

void BlockSetupScreenState::clearSearch()
{
    m_searchTimer->stop();
    ++m_searchGen;
    m_searchField.clear();
    resetSearch(false);
}

void BlockSetupScreenState::retrySearch()
{
    // _runSearch stores its query before it asks, so after a failure this repeats the same text.
    runSearchLater(m_searchQuery);
}

QCoro::Task<> BlockSetupScreenState::_runSearch(ScreenRun<BlockSetupScreenState> self, QString query)
{
    BlockSetupScreenState *state = self.get();
    // The generation is raised here too, because retrySearch and the return to a dropped query do
    // not raise it. m_searchApplied stays false until the answer is taken over, which is how
    // onSearchChanged tells a shown answer from a dropped one.
    const int generation = ++state->m_searchGen;
    state->m_searchQuery = query;
    state->m_searchApplied = false;
    QuizRepository *repository = state->services().quiz.get();
    const qint64 step = state->m_bank.step;
    const QString key = state->m_bank.key;
    const ApiResult<QList<QuestionSearchResult>> answer = co_await repository->searchQuestions(0, query, step, key);
    // A stale answer leaves without touching the flags, as the step that raised the generation has
    // set them for its own state.
    if (!self || self->m_searchGen != generation)
        co_return;
    state = self.get();
    state->m_searching = false;
    state->m_searchLoadingMore = false;
    state->m_searchApplied = true;
    if (answer.ok()) {
        QList<QuestionSearchResult> hits = answer.data.value_or(QList<QuestionSearchResult>());
        state->m_searchError.clear();
        // A full page is taken as a sign of more. If the hits end exactly with a page, the next
        // request brings an empty one and the flag goes off then.
        state->m_searchHasMore = hits.size() == kSearchPage;
        state->setHits(std::move(hits));
    } else {
        state->m_searchHasMore = false;
        // The message for a bank that is not downloaded is shown as it came; other errors get one
        // general text.
        state->m_searchError = answer.error->code == u"offline_not_downloaded"
                                   ? answer.error->message
                                   : u"Couldn’t search right now. Please try again."_s;
        // Hits of the earlier query must not stay on screen beside the error of this one.
        state->setHits({});
    }
    Q_EMIT state->searchChanged();
}

void BlockSetupScreenState::loadMoreSearch()
{
    // One page at a time: a second request before the first answer would use the same offset and
    // append the same hits twice.
    if (m_searchLoadingMore || !m_searchHasMore)
        return;
    launch(u"search page"_s, {.showsLoading = false}, &BlockSetupScreenState::_loadMoreSearch);
}

QCoro::Task<> BlockSetupScreenState::_loadMoreSearch(ScreenRun<BlockSetupScreenState> self)
{
    BlockSetupScreenState *state = self.get();
    // The generation is read but not raised, since a page belongs to the current search. A new
    // search or a reset raises it, and the page is then discarded instead of being added to
    // foreign hits.
    const int generation = state->m_searchGen;
    const QString query = state->m_searchQuery;
    // The next page begins after the hits already held: with 40 in the list, the request starts at
    // offset 40.
    const int offset = int(state->m_hits.size());
    state->m_searchLoadingMore = true;
    Q_EMIT state->searchChanged();
    QuizRepository *repository = state->services().quiz.get();
    const qint64 step = state->m_bank.step;
    const QString key = state->m_bank.key;
    const ApiResult<QList<QuestionSearchResult>> answer =
        co_await repository->searchQuestions(offset, query, step, key);
    if (!self || self->m_searchGen != generation)
        co_return;
    state = self.get();
    state->m_searchLoadingMore = false;
    // A failed page changes neither the hits nor m_searchHasMore, so loadMoreSearch can ask for
    // the same page again.
    if (answer.ok()) {
        const QList<QuestionSearchResult> page = answer.data.value_or(QList<QuestionSearchResult>());
        QList<QuestionSearchResult> hits = state->m_hits;
        hits.append(page);
        state->m_searchHasMore = page.size() == kSearchPage;
        state->setHits(std::move(hits));
    }
    Q_EMIT state->searchChanged();
}

// Matches are marked by the current m_searchQuery, so the query has to be set before its hits are
// passed in.
void BlockSetupScreenState::setHits(QList<QuestionSearchResult> hits)
{
    m_hits = std::move(hits);
    const QString colour = m_highlight.isValid() ? m_highlight.name() : u"#000000"_s;
    QList<SearchHitRow> rows;
    rows.reserve(m_hits.size());
    for (const QuestionSearchResult &hit : m_hits) {
        const QString shown = hit.snippet.isEmpty() ? hit.title : hit.snippet;
        QString styled;
        for (const BlockSetupText::Span &span : BlockSetupText::highlightSpans(shown, m_searchQuery)) {
            // The text is escaped before the markup is put around it, so an angle bracket or
            // ampersand in a question shows as a character and is not read as rich text.
            const QString escaped = span.text.toHtmlEscaped();
            styled += span.match ? u"<b><font color=\""_s + colour + u"\">"_s + escaped + u"</font></b>"_s : escaped;
        }
        rows.append({hit.id, hit.title, styled});
    }
    m_hitRows.replaceAll(std::move(rows));
}

QString BlockSetupScreenState::searchHeader() const
{
    // The plus sign marks that more pages may follow: 40 hits read "40+ results" with more to come
    // and "40 results" without, while a single last hit reads "1 result".
    const auto n = m_hits.size();
    return QString::number(n) + (m_searchHasMore ? u"+"_s : QString()) + u" result"_s + (n == 1 ? QString() : u"s"_s);
}

QString BlockSetupScreenState::noMatchText() const
{
    return u"No questions match “"_s + m_searchQuery + u"”."_s;
}

void BlockSetupScreenState::openSearchResult(int index)
{
    runOpenSearchResult(index);
}

QCoro::Task<> BlockSetupScreenState::runOpenSearchResult(int index)
{
    // The list may have shrunk since the index was taken. A bad index gives a task that is already
    // finished, so the caller can await the result either way.
    if (index < 0 || index >= m_hits.size())
        return []() -> QCoro::Task<> { co_return; }();
    return launch(u"open search hit"_s, {.showsLoading = false}, &BlockSetupScreenState::_openSearchResult,
                  m_hits.at(index));
}

QCoro::Task<> BlockSetupScreenState::_openSearchResult(ScreenRun<BlockSetupScreenState> self, QuestionSearchResult hit)
{
    const int progress = self->showProgress(u"Opening question…"_s);
    // blockStart fills in the screen's mode and timer settings; those are overridden below,
    // whatever the user has picked.
    BlockStart start = self->blockStart(hit.title.isEmpty() ? u"Search result"_s : hit.title, {hit.id}, progress,
                                        u"Couldn’t open this question: "_s);
    // Always a tutor block.
    start.timed = false;
    start.reveal = false;
    start.mode = u"tutor"_s;
    start.qids = QString::number(hit.id);
    co_await _startAndOpen(std::move(self), std::move(start));
}

BlockSetupScreenState::BlockStart BlockSetupScreenState::blockStart(const QString &label, const QList<qint64> &ids,
                                                                    int progress, const QString &failure) const
{
    // The mode is passed on in lower case, so "Timed" becomes "timed". Labels and choices keep
    // their defaults until the caller sets them.
    BlockStart start;
    start.label = label;
    start.ids = ids;
    start.progress = progress;
    start.failure = failure;
    start.timed = timed();
    start.seconds = m_seconds;
    start.reveal = m_reveal;
    start.mode = m_testMode.toLower();
    return start;
}

QCoro::Task<> BlockSetupScreenState::_startAndOpen(ScreenRun<BlockSetupScreenState> self, BlockStart start)
{
    QuizRepository *repository = self->services().quiz.get();
    const qint64 step = self->m_bank.step;
    const QString bankKey = self->m_bank.key;
    // The first question is fetched while the block is made.
    QCoro::Task<QMap<qint64, QuizQuestion>> prefetch = prefetchQuizCache(start.ids, repository, step, bankKey);
    // Left empty for an untimed block, both in the startBlock call and in the player's arguments.
    std::optional<double> secPerQ = start.timed ? std::optional<double>(start.seconds) : std::nullopt;
    const ApiResult<QString> started =
        co_await repository->startBlock(start.label, start.ids, bankKey, std::nullopt, start.timed, secPerQ);
    if (!self)
        co_return;
    // An empty id counts as a failure too, because the filter entry and the player are tied to the
    // block by it. If the answer carries no error message, the text ends in "Unknown error".
    if (!started.ok() || !started.data || started.data->isEmpty()) {
        self->closeProgress(start.progress);
        self->showSnack(start.failure + messageOr(started.error, u"Unknown error"_s));
        co_return;
    }
    const QString blockId = *started.data;
    // Not awaited before the player opens; the two writes of the filter file go one after the other.
    spawnDetached(
        saveBlockFilters(blockId, start.subjects, start.systems, start.qids, start.timed, start.reveal, start.seconds),
        u"block filters"_s);
    if (start.choices)
        spawnDetached(BlockSetupPrefs::save(bankKey, *start.choices), u"block setup choices"_s);
    // The prefetch has been running since before startBlock, so this waits only for what is left
    // of it.
    const QMap<qint64, QuizQuestion> cache = co_await std::move(prefetch);
    if (!self)
        co_return;
    // m_reveal may still be set from an earlier timed choice, so reveal is passed to the player
    // only when this block is timed.
    const QVariantMap arguments =
        self->quizArguments(blockId, start.ids, start.mode, start.subjects, start.systems, start.qids, secPerQ,
                            start.timed && start.reveal, prefetchedValue(cache));
    co_await _openBlock(std::move(self), arguments);
}

QCoro::Task<> BlockSetupScreenState::_prewarmSearch(ScreenRun<BlockSetupScreenState> self)
{
    QuizRepository *repository = self->services().quiz.get();
    if (!repository)
        co_return;
    const qint64 step = self->m_bank.step;
    const QString key = self->m_bank.key;
    const bool offline = co_await repository->isOffline(step);
    // Goes on only if the repository reports the step as offline. The screen is tested again
    // because it may have closed during that question.
    if (!self || !offline)
        co_return;
    spawnDetached(OfflineSearchIndex::instance().prewarm(key), u"search prewarm"_s);
}

// ---- sheets and dialogs

QObject *BlockSetupScreenState::difficultySheet() const
{
    // The sheet and dialog models are created without a parent, so the caller has to take them
    // over; _pick does so by giving them to openSheet.
    return new MultiSelectModel(u"Difficulty"_s, u"All"_s, {u"Easy"_s, u"Medium"_s, u"Hard"_s}, m_difficulties);
}

QObject *BlockSetupScreenState::statusSheet() const
{
    return new MultiSelectModel(u"Question Status"_s, u"All Questions"_s, {u"Unused"_s, u"Incorrect"_s, kFavourites},
                                m_statuses, kFavourites);
}

QObject *BlockSetupScreenState::subjectSheet() const
{
    return new SubjectChecklistModel(m_meta ? m_meta->subjects : QList<SetupSubject>(), setOf(selectedSubjectIds()));
}

QObject *BlockSetupScreenState::systemsSheet() const
{
    return new SystemsTreeModel(m_meta ? m_meta->systemGroups : QList<SetupSystemGroup>(), setOf(selectedSystemIds()));
}

QObject *BlockSetupScreenState::numQuestionsDialog() const
{
    // The upper limit is held within 1 and 9999, so no matching question still gives a limit of 1,
    // and 12000 gives 9999.
    return new NumQuestionsModel(m_numQuestions, int(std::clamp<qint64>(availableCount(), 1, 9999)));
}

QObject *BlockSetupScreenState::timeDialog() const
{
    return new TimePerQuestionModel(m_seconds, m_numQuestions);
}

QCoro::Task<std::optional<QVariant>> BlockSetupScreenState::openSheet(QString path, QObject *model)
{
    DialogHost *dialogs = services().dialogs;
    // openSheet owns the model from the moment it is called, so without a dialog host it has to be
    // deleted here or it would leak.
    if (!dialogs) {
        delete model;
        co_return std::nullopt;
    }
    // The sheet's bindings read its working copy until the popup is gone, which is after its answer: the copy
    // stays with the screen until the next sheet opens.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    model->setParent(this);
    // Frees the model of the previous sheet. On the first one the pointer is null, and deleting
    // null does nothing.
    delete m_sheetModel.data();
    m_sheetModel = model;
    const QUrl url = Navigator::moduleUrl(u"features/qbank/screens/block_setup/"_s + path);
    const QVariantMap properties{{u"model"_s, QVariant::fromValue(model)}};
    QPointer<NavResult> result = dialogs->showSheet(url, properties, true);
    std::optional<QVariant> answer = co_await NavResult::wait(result);
    co_return answer;
}

void BlockSetupScreenState::pickDifficulty()
{
    // The last argument selects the branch in _pick and has to match its spelling there; an
    // unknown word would open the question id sheet.
    launch(u"difficulty sheet"_s, {.showsLoading = false}, &BlockSetupScreenState::_pick, u"difficulty"_s);
}
void BlockSetupScreenState::pickStatus()
{
    launch(u"status sheet"_s, {.showsLoading = false}, &BlockSetupScreenState::_pick, u"status"_s);
}
void BlockSetupScreenState::pickMode()
{
    launch(u"mode sheet"_s, {.showsLoading = false}, &BlockSetupScreenState::_pick, u"mode"_s);
}
void BlockSetupScreenState::pickSubjects()
{
    // Without metadata there are no subjects to list, so the call is ignored; pickSystems does the
    // same.
    if (m_meta)
        launch(u"subject sheet"_s, {.showsLoading = false}, &BlockSetupScreenState::_pick, u"subjects"_s);
}
void BlockSetupScreenState::pickSystems()
{
    if (m_meta)
        launch(u"systems sheet"_s, {.showsLoading = false}, &BlockSetupScreenState::_pick, u"systems"_s);
}
void BlockSetupScreenState::pickNumQuestions()
{
    launch(u"number dialog"_s, {.showsLoading = false}, &BlockSetupScreenState::_pick, u"number"_s);
}
void BlockSetupScreenState::pickTimePerQuestion()
{
    launch(u"time dialog"_s, {.showsLoading = false}, &BlockSetupScreenState::_pick, u"time"_s);
}
void BlockSetupScreenState::openQidSheet()
{
    launch(u"question id sheet"_s, {.showsLoading = false}, &BlockSetupScreenState::_pick, u"qids"_s);
}

// Takes one choice from start to end: build the model and file for which, wait for the answer,
// pass it to the setter. For "status" the answer is a string list for setStatuses, which restarts
// the count. The two if chains have to stay in step, or an answer ends up in the wrong setter.
QCoro::Task<> BlockSetupScreenState::_pick(ScreenRun<BlockSetupScreenState> self, QString which)
{
    BlockSetupScreenState *state = self.get();
    QObject *model = nullptr;
    QString file;
    if (which == u"difficulty") {
        model = state->difficultySheet();
        file = u"MultiSelectSheet.qml"_s;
    } else if (which == u"status") {
        model = state->statusSheet();
        file = u"MultiSelectSheet.qml"_s;
    } else if (which == u"mode") {
        model = new MultiSelectModel(u"Test Mode"_s, QString(), {u"Tutor"_s, u"Timed"_s}, {state->m_testMode});
        file = u"ModeSheet.qml"_s;
    } else if (which == u"subjects") {
        model = state->subjectSheet();
        file = u"SubjectSheet.qml"_s;
    } else if (which == u"systems") {
        model = state->systemsSheet();
        file = u"SystemsTreeSheet.qml"_s;
    } else if (which == u"number") {
        model = state->numQuestionsDialog();
        file = u"NumQuestionsDialog.qml"_s;
    } else if (which == u"time") {
        model = state->timeDialog();
        file = u"TimePerQuestionDialog.qml"_s;
    } else {
        // openSheet sets ownership and parent on the model, so this sheet gets a plain object
        // instead of null.
        model = new QObject();
        file = u"QidSheet.qml"_s;
    }
    const std::optional<QVariant> answer = co_await state->openSheet(file, model);
    // Without an answer nothing is applied and the earlier choice stays.
    if (!self || !answer)
        co_return;
    state = self.get();
    if (which == u"difficulty") {
        state->setDifficulties(answer->toStringList());
    } else if (which == u"status") {
        state->setStatuses(answer->toStringList());
    } else if (which == u"mode") {
        state->setTestMode(answer->toString());
    } else if (which == u"subjects") {
        state->setSubjectIds(answer->toList());
    } else if (which == u"systems") {
        state->setSystemIds(answer->toList());
    } else if (which == u"number") {
        state->setNumQuestions(answer->toInt());
    } else if (which == u"time") {
        state->setSecondsPerQuestion(answer->toDouble());
    } else {
        // Blank input starts nothing and shows no message.
        const QString text = answer->toString().trimmed();
        if (!text.isEmpty())
            state->startQuizByQids(text);
    }
}

void BlockSetupScreenState::openHistory(int tab)
{
    // The category is handed on just as setCategory stored it, and tab tells the history screen
    // where to open.
    if (Navigator *navigator = services().navigator)
        navigator->push(u"BlockHistoryScreen"_s,
                        {{u"bank"_s, bankMap()}, {u"category"_s, m_category}, {u"initialTab"_s, tab}});
}
