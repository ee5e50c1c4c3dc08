/*
 * Runs the history screen of one bank: a load fills the caches of blocks, filters, timers and
 * names, and rebuild turns them into the two lists of finished cards. Whatever changes those
 * caches or the search text calls rebuild and then emits changed, since a card does not follow its
 * sources by itself. Work that waits is a static coroutine started through launch, which tests its
 * ScreenRun handle after waiting and before it touches the screen again. The two sheets only
 * collect an answer and pass it to the same entry points QML can call.
 */
#include "features/qbank/presentation/block_history_screen_state.h"

#include "core/services/connectivity.h"
#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "features/qbank/domain/repositories/quiz_repository.h"
#include "features/qbank/presentation/block_pills.h"
#include "features/qbank/presentation/block_summary_model.h"
#include "features/qbank/presentation/quiz_route.h"

#include <algorithm>

using namespace Qt::StringLiterals;

BlockHistoryScreenState::BlockHistoryScreenState(QObject *parent)
    : ScreenController(parent)
{
}

BlockHistoryScreenState::BlockHistoryScreenState(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
}

// Starts no load of its own: load reads the bank key when it runs, so the arguments have to be in
// place by then.
void BlockHistoryScreenState::setArguments(const QVariantMap &arguments)
{
    m_arguments = arguments;
    m_bank = quiz_variant::toBank(arguments.value(u"bank"_s)).value_or(QBankModel{});
    // A missing or unreadable value gives 0 and 5 gives 1. The clamp works in 64 bits before the
    // cast to int, so a large number cannot be cut down to a wrong tab.
    m_tab = int(std::clamp<qint64>(quiz_variant::toId(arguments.value(u"initialTab"_s)).value_or(0), 0, 1));
    // Without an id the highlight stays nullopt and cardFor marks no card; anything else is
    // compared with block ids as text.
    const QVariant highlight = quiz_variant::plain(arguments.value(u"highlightBlockId"_s));
    m_highlight =
        highlight.isValid() && !highlight.isNull() ? std::optional<QString>(highlight.toString()) : std::nullopt;
    // The highlight is stored inside the cards, so cards already built have to be made again.
    rebuild();
    Q_EMIT changed();
}

void BlockHistoryScreenState::setTab(int tab)
{
    // The clamped value is compared, so setting 7 while tab 1 is showing emits nothing.
    const int clamped = std::clamp(tab, 0, 1);
    if (clamped == m_tab)
        return;
    m_tab = clamped;
    Q_EMIT changed();
}

// Filters the blocks already in memory without a new request. The text is kept as given, spaces
// included; rebuild trims and lower-cases its own copy.
void BlockHistoryScreenState::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
    Q_EMIT changed();
}

void BlockHistoryScreenState::onStart()
{
    // The reload at the end of openRun uses the same key, so the two count as one job and the
    // newer one wins.
    launch(u"block history"_s, {.key = u"load"_s}, &BlockHistoryScreenState::load);
}

// Results stay in locals until the single test of self, so an outdated run changes nothing. The
// local stores are read even when the block request failed, because names and filters are still
// useful for cards from an earlier load.
QCoro::Task<> BlockHistoryScreenState::load(ScreenRun<BlockHistoryScreenState> self)
{
    QuizRepository *quiz = self->services().quiz.get();
    QString key = self->m_bank.key;
    // Starting as a failure lets a missing service take the same error path as a failed request.
    ApiResult<QList<BlockRecord>> blocks = ApiResult<QList<BlockRecord>>::failure(
        ApiError{0, u"The question service is not available."_s, u"client"_s, {}});
    if (quiz)
        blocks = co_await quiz->getBlocks(std::move(key));
    QMap<QString, block_restore::Filters> filters = co_await BlockFilterStore::loadAllRaw();
    QMap<QString, block_restore::Timer> timers = co_await BlockFilterStore::loadAllTimers();
    QMap<QString, QString> names = co_await BlockFilterStore::loadAllNames();
    if (!self)
        co_return;
    self->m_filters = std::move(filters);
    self->m_names = std::move(names);
    if (blocks) {
        // A success without data becomes an empty list, so m_blocks is set and differs from the
        // state before the first load.
        self->m_blocks = blocks.data.value_or(QList<BlockRecord>{});
        // Merged against the new blocks, so m_blocks has to be assigned first.
        self->m_timers = block_restore::mergeTimers(*self->m_blocks, std::move(timers));
        self->rebuild();
        self->showData(true);
    } else {
        // m_blocks is left alone here: after a failed reload the cards of the last good load
        // remain, rebuilt with the names and filters just read.
        self->m_timers = std::move(timers);
        self->rebuild();
        const QString message = blocks.error ? blocks.error->message : QString();
        self->showError(message.isEmpty() ? u"Unknown error"_s : message);
    }
    Q_EMIT self->changed();
}

// Counts the loaded blocks and not the filtered list, so a search does not change the number: with
// four ongoing blocks and one match the title stays "Ongoing (4)".
QString BlockHistoryScreenState::ongoingTitle() const
{
    qsizetype n = 0;
    for (const BlockRecord &b : m_blocks.value_or(QList<BlockRecord>{}))
        n += !b.isOfficialTest() && !b.completedAt ? 1 : 0;
    return n == 0 ? u"Ongoing"_s : u"Ongoing (%1)"_s.arg(n);
}

// Leaves out official tests just as rebuild does, so without a search the number equals the cards
// on the tab.
QString BlockHistoryScreenState::completedTitle() const
{
    qsizetype n = 0;
    for (const BlockRecord &b : m_blocks.value_or(QList<BlockRecord>{}))
        n += !b.isOfficialTest() && b.completedAt ? 1 : 0;
    return n == 0 ? u"Completed"_s : u"Completed (%1)"_s.arg(n);
}

// Joins the block with its name, timer, filters and highlight, the first three looked up by block
// id. The result is a snapshot, so a change to one of these shows only after rebuild.
BlockHistoryCard BlockHistoryScreenState::cardFor(const BlockRecord &block) const
{
    BlockHistoryCard card;
    card.id = block.id;
    // A stored name of nothing but spaces counts as none, and the card falls back to the label.
    const QString custom = m_names.value(block.id).trimmed();
    card.hasCustomName = !custom.isEmpty();
    card.name = card.hasCustomName ? custom : block.label && !block.label->isEmpty() ? *block.label : u"Block"_s;
    const auto timer = m_timers.constFind(block.id);
    // Having a timer entry is what makes a card timed. A completed block can be timed too, but
    // remainingSeconds gives it no value, so its time text stays empty.
    card.timed = timer != m_timers.cend();
    if (card.timed) {
        if (const std::optional<qint64> left = block_restore::remainingSeconds(block, *timer))
            card.timeLeftText = block_restore::clockText(*left) + u" left"_s;
    }
    const qint64 total = block.totalQuestions;
    card.questionsText = QString::number(total) + u" Questions"_s;
    card.dateText = block_restore::dateText(block.createdAt.value_or(QString()));
    card.completed = block.completedAt.has_value();
    if (card.completed) {
        const qint64 correct = block.correctCount.value_or(0);
        // A block without questions scores 0 instead of dividing by zero; 7 correct of 10 give 70.
        const double pct = total < 1 ? 0.0 : double(correct) / double(total) * 100.0;
        card.progressText = u"Correct: %1 / %2"_s.arg(correct).arg(total);
        card.discLabel = u"Score"_s;
        card.discValue = BlockSummaryModel::percentText(pct);
        card.discTone = BlockSummaryModel::scoreToken(pct);
    } else {
        card.progressText = u"Answered: %1 / %2"_s.arg(block.answeredCount).arg(total);
        // Kept within 0 and 1 even when the answered count exceeds the total; 3 of 10 give 0.3.
        card.progress = total < 1 ? 0.0 : std::clamp(double(block.answeredCount) / double(total), 0.0, 1.0);
        card.discLabel = u"Done"_s;
        card.discValue = u"%1/%2"_s.arg(block.answeredCount).arg(total);
        card.discTone = u"scoreOrange"_s;
    }
    card.highlighted = m_highlight && *m_highlight == block.id;
    // A block without stored filters gets default ones; with empty texts, pillsFor answers with
    // the "All Subjects" and "All Systems" pills.
    const block_restore::Filters f = m_filters.value(block.id);
    for (const BlockFilterPill &pill : block_pills::pillsFor(f.subjects, f.systems, f.qids))
        card.pills.append(QVariant::fromValue(pill));
    return card;
}

// Makes both lists anew in the order of m_blocks; before the first load they come out empty.
// Emitting changed is left to the callers.
void BlockHistoryScreenState::rebuild()
{
    const QString q = m_query.trimmed().toLower();
    QList<BlockHistoryCard> ongoing;
    QList<BlockHistoryCard> completed;
    for (const BlockRecord &b : m_blocks.value_or(QList<BlockRecord>{})) {
        if (b.isOfficialTest())
            continue;
        // A query of spaces alone is empty after trimming and hides nothing.
        if (!q.isEmpty()) {
            const QString custom = m_names.value(b.id).toLower();
            const QString label = b.label.value_or(QString()).toLower();
            // A match in either text is enough, so a block labelled "Cardio" and renamed "Monday"
            // is found under both words. The fallback title "Block" is not searched.
            if (!custom.contains(q) && !label.contains(q))
                continue;
        }
        (b.completedAt ? completed : ongoing).append(cardFor(b));
    }
    m_ongoing.replaceAll(std::move(ongoing));
    m_completed.replaceAll(std::move(completed));
}

// Returns a copy, so a coroutine can keep the record across waits while a load or delete changes
// m_blocks.
std::optional<BlockRecord> BlockHistoryScreenState::blockById(const QString &id) const
{
    for (const BlockRecord &b : m_blocks.value_or(QList<BlockRecord>{})) {
        if (b.id == id)
            return b;
    }
    return std::nullopt;
}

void BlockHistoryScreenState::snack(const QString &text, std::chrono::milliseconds duration)
{
    if (SnackbarHost *snackbars = services().snackbars)
        snackbars->show(text, duration);
}

QString BlockHistoryScreenState::cleanName(const QString &typed)
{
    constexpr qsizetype limit = 60;
    QString name = typed.trimmed();
    if (name.size() > limit) {
        qsizetype cut = limit;
        // When the 60th unit opens a surrogate pair, its other half lies beyond the limit, so the
        // cut moves back to 59 and drops the whole character.
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        // Trimmed again, because the cut can leave a space at the end.
        name = name.left(cut).trimmed();
    }
    return name;
}

// The name is cleaned before the run starts, so the store and the cache receive the same text.
void BlockHistoryScreenState::rename(const QString &blockId, const QString &typed)
{
    launch(u"block rename"_s, LaunchOptions{.showsLoading = false}, &BlockHistoryScreenState::renameRun, blockId,
           cleanName(typed));
}

QCoro::Task<> BlockHistoryScreenState::renameRun(ScreenRun<BlockHistoryScreenState> self, QString blockId, QString name)
{
    // Copies go to the store because both values are needed again after the wait.
    QString id = blockId;
    QString stored = name;
    co_await BlockFilterStore::saveName(std::move(id), std::move(stored));
    if (!self)
        co_return;
    // The cache follows what was just saved, which makes a reload unnecessary. An empty name drops
    // the entry, and the card shows its label again.
    if (name.isEmpty())
        self->m_names.remove(blockId);
    else
        self->m_names.insert(blockId, name);
    self->rebuild();
    Q_EMIT self->changed();
}

void BlockHistoryScreenState::confirmDelete(const QString &blockId)
{
    launch(u"block delete"_s, LaunchOptions{.showsLoading = false}, &BlockHistoryScreenState::deleteRun, blockId);
}

// Asks first, deletes through the service, and removes the card only after the service reported
// success.
QCoro::Task<> BlockHistoryScreenState::deleteRun(ScreenRun<BlockHistoryScreenState> self, QString blockId)
{
    DialogHost *dialogs = self->services().dialogs;
    QuizRepository *quiz = self->services().quiz.get();
    // Checked before the question is shown, so nobody confirms a delete that cannot be carried
    // out.
    if (!dialogs || !quiz)
        co_return;
    DialogRequest ask;
    ask.title = u"Delete Block?"_s;
    ask.text = u"This block and all its answers will be permanently deleted. This cannot be undone."_s;
    ask.buttons = {u"Cancel"_s, u"Delete"_s};
    ask.accentButton = 1;
    ask.destructiveAccent = true;
    const std::optional<int> pressed = co_await dialogs->alert(std::move(ask));
    // The answer is an index into the buttons, where 1 is "Delete". An empty optional also differs
    // from 1, so no answer counts as a refusal.
    if (!self || pressed != 1)
        co_return;
    QString id = blockId;
    const ApiResult<bool> deleted = co_await quiz->deleteBlock(std::move(id));
    if (!self)
        co_return;
    if (!deleted) {
        const QString message = deleted.error ? deleted.error->message : QString();
        self->snack(message.isEmpty() ? u"Unknown error"_s : message);
        co_return;
    }
    // Cards and tab counts both come from m_blocks, so the block has to leave it before rebuild.
    if (self->m_blocks) {
        self->m_blocks->removeIf([&blockId](const BlockRecord &b) { return b.id == blockId; });
    }
    self->rebuild();
    Q_EMIT self->changed();
    self->snack(deletedText);
}

void BlockHistoryScreenState::openBlock(const QString &blockId)
{
    launch(u"block open"_s, LaunchOptions{.showsLoading = false}, &BlockHistoryScreenState::openRun, blockId);
}

// Checks the local record, fetches the detail, restores the quiz state, fetches questions ahead
// and pushes the quiz screen. Between showProgress and the push, every early return closes the
// loader first; a new exit there must do the same or the loader stays open.
QCoro::Task<> BlockHistoryScreenState::openRun(ScreenRun<BlockHistoryScreenState> self, QString blockId)
{
    const std::optional<BlockRecord> block = self->blockById(blockId);
    QuizRepository *quiz = self->services().quiz.get();
    DialogHost *dialogs = self->services().dialogs;
    if (!block || !quiz || !dialogs)
        co_return;
    if (!block->hasQuestionIds) {
        Connectivity *connectivity = self->services().connectivity;
        // Without a connectivity service the machine counts as online, so the advice to reconnect
        // appears only when it is known to be offline.
        const bool online = !connectivity || Connectivity::isOnline(connectivity->types());
        self->snack(online ? unopenable : offlineUnopenable);
        co_return;
    }
    const int loader = dialogs->showProgress(u"Loading block…"_s);
    QString id = blockId;
    const ApiResult<BlockDetail> detail = co_await quiz->getBlockDetail(std::move(id));
    // The dialogs pointer was taken before the wait, so the loader can be closed without going
    // through self, which may no longer be usable.
    if (!self) {
        dialogs->close(loader);
        co_return;
    }
    // A success without data is handled as a failure and reads "Unknown error".
    if (!detail || !detail.data) {
        dialogs->close(loader);
        const QString message = detail.error ? detail.error->message : QString();
        self->snack(u"Failed to load block: "_s + (message.isEmpty() ? u"Unknown error"_s : message));
        co_return;
    }
    if (detail.data->questionIds.isEmpty()) {
        dialogs->close(loader);
        self->snack(noQuestions);
        co_return;
    }
    // These iterators are used up before the next co_await. A load that finishes during a wait
    // replaces both maps, so they must not be kept across one.
    const auto timer = self->m_timers.constFind(blockId);
    const auto filters = self->m_filters.constFind(blockId);
    QuizScreenArgs args = block_restore::restore(
        self->m_bank, *block, *detail.data,
        timer != self->m_timers.cend() ? std::optional<block_restore::Timer>(*timer) : std::nullopt,
        filters != self->m_filters.cend() ? std::optional<block_restore::Filters>(*filters) : std::nullopt);
    // Copies are handed to the prefetch because args is still needed whole for the push.
    QList<qint64> ids = args.questionIds;
    const qint64 step = args.bank.step;
    QString key = args.bank.key;
    const QMap<qint64, QuizQuestion> prefetched =
        co_await prefetchQuizCache(std::move(ids), quiz, step, std::move(key), qsizetype(args.startIndex));
    if (!self) {
        dialogs->close(loader);
        co_return;
    }
    // The values come out in the order of the map's keys, not of questionIds. An empty result
    // leaves the field at its default.
    if (!prefetched.isEmpty())
        args.prefetched = prefetched.values();
    Navigator *navigator = self->services().navigator;
    if (!navigator) {
        dialogs->close(loader);
        co_return;
    }
    QVariantMap screen = args.toVariantMap();
    co_await pushQuizDismissingLoader(navigator, dialogs, std::move(screen));
    if (!self)
        co_return;
    // Answers given in the quiz can change the counts, the timer and even the tab of the block, so
    // everything is read again.
    self->launch(u"block history"_s, {.key = u"load"_s}, &BlockHistoryScreenState::load);
}

void BlockHistoryScreenState::showOptions(const QString &blockId)
{
    launch(u"block options"_s, LaunchOptions{.showsLoading = false}, &BlockHistoryScreenState::optionsRun, blockId);
}

QCoro::Task<> BlockHistoryScreenState::optionsRun(ScreenRun<BlockHistoryScreenState> self, QString blockId)
{
    const std::optional<BlockRecord> block = self->blockById(blockId);
    DialogHost *dialogs = self->services().dialogs;
    if (!block || !dialogs)
        co_return;
    DialogRequest sheet;
    sheet.kind = DialogRequest::Kind::Sheet;
    sheet.content = Navigator::moduleUrl(u"features/qbank/widgets/BlockOptionsSheet.qml"_s);
    sheet.properties = {{u"completed"_s, block->completedAt.has_value()}};
    QPointer<NavResult> shown = dialogs->open(std::move(sheet));
    // An empty optional means the sheet gave no choice, and the run ends without effect.
    const std::optional<QVariant> choice = co_await NavResult::wait(shown);
    if (!self || !choice)
        co_return;
    const QString picked = quiz_variant::plain(*choice).toString();
    // Each action starts a run of its own, so this one ends at once; any other answer is ignored.
    if (picked == u"open")
        self->openBlock(blockId);
    else if (picked == u"delete")
        self->confirmDelete(blockId);
}

void BlockHistoryScreenState::showRename(const QString &blockId)
{
    launch(u"block rename sheet"_s, LaunchOptions{.showsLoading = false}, &BlockHistoryScreenState::renameSheetRun,
           blockId);
}

QCoro::Task<> BlockHistoryScreenState::renameSheetRun(ScreenRun<BlockHistoryScreenState> self, QString blockId)
{
    const std::optional<BlockRecord> block = self->blockById(blockId);
    DialogHost *dialogs = self->services().dialogs;
    if (!block || !dialogs)
        co_return;
    DialogRequest sheet;
    sheet.kind = DialogRequest::Kind::Sheet;
    sheet.content = Navigator::moduleUrl(u"features/qbank/widgets/RenameBlockSheet.qml"_s);
    // The custom name and the default are passed separately: initialName is empty when the block
    // was never renamed.
    sheet.properties = {{u"initialName"_s, self->m_names.value(blockId)},
                        {u"defaultName"_s, block->label.value_or(u"Block"_s)}};
    QPointer<NavResult> shown = dialogs->open(std::move(sheet));
    const std::optional<QVariant> typed = co_await NavResult::wait(shown);
    if (!self || !typed)
        co_return;
    // An empty text is passed on as well, since it removes the custom name; a sheet that gave no
    // answer returned above and changes nothing.
    self->rename(blockId, quiz_variant::plain(*typed).toString());
}
