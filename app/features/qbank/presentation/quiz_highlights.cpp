/*
 * Keeps each question's highlights in memory and carries them between the repository, the page
 * marks, the pill and the panel. A selection or a mark tap fills the pill's state; a colour choice
 * then marks the page, adds a list entry under a temporary id and waits for the save, which swaps
 * in the real id or withdraws the highlight. Removal accepts either id, since a mark or panel row
 * can still carry the temporary one. The coroutines share this state, so they copy what they need
 * before a wait and test a guarded pointer before touching members again.
 */
#include "features/qbank/presentation/quiz_highlights.h"

#include "core/util/json_read.h"
#include "features/qbank/domain/repositories/quiz_repository.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <chrono>

using namespace Qt::StringLiterals;
namespace Rules = QuizHighlightRules;

namespace {
const QString kQuestion = u"question"_s;
const QString kExplanation = u"explanation"_s;
// The prefix is also the test for "not saved yet": removal sends no delete request for an id that
// starts with it.
const QString kTemporary = u"tmp_"_s;

QString textOf(const nlohmann::ordered_json &highlight, const char *key)
{
    return JsonRead::text(JsonRead::at(highlight, key));
}

// "tmp_" and the time in microseconds since the epoch.
QString temporaryId()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return kTemporary + QString::number(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}
} // namespace

QuizHighlights::QuizHighlights(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
}

// Hiding a pill that is still up emits pillChanged while the connections exist, so listeners see
// it go.
QuizHighlights::~QuizHighlights()
{
    _hideHighlightPill();
}

QuizHighlights *QuizHighlights::makePreview(QObject *parent)
{
    Hooks hooks;
    hooks.currentQid = [] { return std::optional<qint64>(1); };
    auto *preview = new QuizHighlights(std::move(hooks), parent);
    // Counts question 1 as fetched, so a later fetch call leaves the preview's list alone.
    preview->m_fetched.insert(1);
    preview->m_hls[1] = {
        Json{{"id", "1"}, {"zone", "question"}, {"selected_text", "renal artery stenosis"}, {"color", "yellow"}},
        Json{{"id", "2"}, {"zone", "explanation"}, {"selected_text", "ACE inhibitors"}, {"color", "blue"}},
    };
    preview->_showHighlightsPanel(1);
    // "bilateral" neither equals nor is contained in "renalarterystenosis", and its 9 units are
    // too few for the chunk test, so the pill offers colours instead of the remove bar.
    preview->_onWebTextSelected(1, kQuestion, u"bilateral"_s, 0, 9);
    return preview;
}

void QuizHighlights::attachZone(const QString &zone, QObject *page)
{
    const bool explanation = Rules::_normHlZone(zone) == kExplanation;
    QPointer<QObject> &attached = explanation ? m_explanationPage : m_questionPage;
    // The page being replaced must stop reporting target changes here; attaching the same page
    // again keeps its connection.
    if (attached && attached != page)
        disconnect(attached, nullptr, this, nullptr);
    attached = page;
    (explanation ? m_explanationTarget : m_questionTarget) = markTargetOf(page);
    if (!page || qobject_cast<QuizMarkTarget *>(page))
        return;
    // A page whose target comes later says so through its property's change signal.
    const QMetaObject *meta = page->metaObject();
    // The page's type is not known here, so the property and its change signal are looked up by
    // name at run time. Without such a signal the target read above stays as it is until the page
    // is attached again.
    const int index = meta->indexOfProperty("markTarget");
    if (index < 0 || !meta->property(index).hasNotifySignal())
        return;
    const QMetaMethod reread = staticMetaObject.method(staticMetaObject.indexOfSlot("pageTargetChanged()"));
    // The unique connection keeps repeated attaching of one page from calling the slot several
    // times per change.
    connect(page, meta->property(index).notifySignal(), this, reread, Qt::UniqueConnection);
}

QuizMarkTarget *QuizHighlights::markTargetOf(QObject *page)
{
    if (!page)
        return nullptr;
    if (auto *target = qobject_cast<QuizMarkTarget *>(page))
        return target;
    return qobject_cast<QuizMarkTarget *>(page->property("markTarget").value<QObject *>());
}

// Relies on sender(), so it works only when a page's signal invokes it; a direct call finds no
// sender and changes nothing. A page that is no longer attached matches neither pointer.
void QuizHighlights::pageTargetChanged()
{
    QObject *page = sender();
    if (page && page == m_questionPage)
        m_questionTarget = markTargetOf(page);
    if (page && page == m_explanationPage)
        m_explanationTarget = markTargetOf(page);
}

QuizMarkTarget *QuizHighlights::_webForZone(const QString &zone) const
{
    return Rules::_normHlZone(zone) == kExplanation ? m_explanationTarget.data() : m_questionTarget.data();
}

const std::vector<QuizHighlights::Json> &QuizHighlights::_hlsOf(qint64 qid) const
{
    // Lets a question without a list return a reference without adding an entry to the hash.
    static const std::vector<Json> none;
    const auto found = m_hls.constFind(qid);
    return found == m_hls.cend() ? none : *found;
}

// ---- fetch

void QuizHighlights::_fetchHighlightsIfNeeded(qint64 qid)
{
    if (m_fetched.contains(qid))
        return;
    // Marked before the request goes out, so calls made during the wait start no second fetch. The
    // mark stays when there is no repository or the fetch fails.
    m_fetched.insert(qid);
    QuizRepository *repository = m_hooks.repository ? m_hooks.repository() : nullptr;
    if (!repository)
        return;
    const QString bankKey = m_hooks.bankKey ? m_hooks.bankKey() : QString();
    m_tasks.spawn(fetchRun(QPointer<QuizHighlights>(this), repository, qid, bankKey), u"quiz highlights fetch"_s);
}

// Static, with a guarded pointer in place of this, so the coroutine can resume after the object is
// gone and simply end. A failed answer leaves the question's list untouched.
QCoro::Task<> QuizHighlights::fetchRun(QPointer<QuizHighlights> self, QuizRepository *repository, qint64 qid,
                                       QString bankKey)
{
    const ApiResult<std::vector<Json>> result = co_await repository->getHighlights(qid, std::move(bankKey));
    if (!self || !result.ok() || !result.data)
        co_return;
    std::vector<Json> list;
    for (const Json &item : *result.data) {
        if (!item.is_object())
            continue;
        Json copy = item;
        // Ids become text here, so a numeric id 12 is stored as "12" and compares equal to the ids
        // that pages and rows pass back. An item without a usable id stays in the list with an
        // empty one.
        copy["id"] = Rules::idOf(item).toStdString();
        copy["zone"] = Rules::_normHlZone(JsonRead::at(item, "zone")).toStdString();
        list.push_back(std::move(copy));
    }
    const bool empty = list.empty();
    self->m_hls[qid] = std::move(list);
    Q_EMIT self->changed();
    Q_EMIT self->pillChanged();
    const std::optional<qint64> current = self->m_hooks.currentQid ? self->m_hooks.currentQid() : std::nullopt;
    // The user may have moved on during the wait; marks are restored only if this question is
    // still on screen. No current question counts as a different one.
    if (empty || current != qid)
        co_return;
    for (const QString &zone : {kQuestion, kExplanation}) {
        if (QuizMarkTarget *page = self->_webForZone(zone))
            self->m_tasks.spawn(page->restoreHighlights(self->pageList(qid, zone)), u"quiz highlights restore"_s);
    }
}

// ---- lists

std::vector<QuizHighlights::Json> QuizHighlights::_hlsForZone(qint64 qid, const QString &zone) const
{
    std::vector<Json> out;
    const QString wanted = Rules::_normHlZone(zone);
    for (const Json &highlight : _hlsOf(qid)) {
        if (Rules::_normHlZone(JsonRead::at(highlight, "zone")) == wanted)
            out.push_back(highlight);
    }
    return out;
}

QVariantList QuizHighlights::zoneHighlights(qint64 qid, const QString &zone) const
{
    QVariantList out;
    for (const Json &highlight : _hlsForZone(qid, zone)) {
        QVariantMap map;
        for (auto it = highlight.begin(); it != highlight.end(); ++it) {
            // Nulls, arrays and objects are left out; the remaining values are passed on as text.
            if (it.value().is_string() || it.value().is_number() || it.value().is_boolean())
                map.insert(QString::fromStdString(it.key()), JsonRead::text(it.value(), JsonRead::kAllAsJson));
        }
        out.append(map);
    }
    return out;
}

QList<PageHighlight> QuizHighlights::pageList(qint64 qid, const QString &zone) const
{
    QList<PageHighlight> out;
    for (const Json &highlight : _hlsForZone(qid, zone)) {
        PageHighlight item;
        item.id = Rules::idOf(highlight);
        item.text = textOf(highlight, "selected_text");
        item.color = textOf(highlight, "color").toLower();
        if (item.color.isEmpty())
            item.color = u"yellow"_s;
        // A page can neither name a mark without an id nor usefully find a text under 2 units, so
        // such entries get no mark, though they still count and appear in the panel.
        if (item.id.isEmpty() || item.text.trimmed().size() < 2)
            continue;
        out.append(item);
    }
    return out;
}

int QuizHighlights::countFor(qint64 qid) const
{
    return int(_hlsOf(qid).size());
}

std::optional<QString> QuizHighlights::_overlappingHighlightId(qint64 qid, const QString &zone,
                                                               const QString &text) const
{
    return QuizHighlightRules::_overlappingHighlightId(_hlsOf(qid), zone, text, m_idMap);
}

bool QuizHighlights::pillOffersManage() const
{
    return m_pillShown && !_hlsForZone(m_pillQid, m_pillZone).empty();
}

// ---- the pill

void QuizHighlights::_onWebTextSelected(qint64 qid, const QString &zone, const QString &text, int start, int end)
{
    // The offsets are kept apart from the text because normalising can shorten the text; the
    // commit marks the page by these offsets and saves the normalised text.
    m_selStart = start;
    m_selEnd = end;
    m_pillText = Rules::_normalizeSelected(text);
    _showHighlightPill(qid, zone, m_pillText);
}

// A given forceRemoveId wins; otherwise a non-empty text is checked against the saved highlights
// of the zone. An empty text keeps the stored pill text and looks nothing up. The id found decides
// between remove bar and colours.
void QuizHighlights::_showHighlightPill(qint64 qid, const QString &zone, const QString &text,
                                        std::optional<QString> forceRemoveId)
{
    m_pillZone = Rules::_normHlZone(zone);
    m_pillQid = qid;
    if (!text.isEmpty())
        m_pillText = text;
    if (!forceRemoveId && !text.isEmpty())
        forceRemoveId = _overlappingHighlightId(qid, m_pillZone, text);
    // Assigned even when empty, so an id from an earlier pill cannot turn this one into a remove
    // bar.
    m_pillRemoveId = forceRemoveId;
    m_pillShown = true;
    Q_EMIT pillChanged();
}

// Only takes the pill off the screen; its text, offsets and removal id survive, unlike after a
// dismissal.
void QuizHighlights::_hideHighlightPill()
{
    if (!m_pillShown)
        return;
    m_pillShown = false;
    Q_EMIT pillChanged();
}

// Forgets the selection and the removal id but keeps the question and zone. Callers that still
// need the cleared values must copy them first. pillChanged is emitted once on either path.
void QuizHighlights::_dismissHighlightPill()
{
    m_pillText.clear();
    m_pillRemoveId.reset();
    m_selStart.reset();
    m_selEnd.reset();
    if (m_pillShown)
        _hideHighlightPill();
    else
        Q_EMIT pillChanged();
}

// Ignored while a commit runs or while the pill names a saved highlight, so losing the page's
// selection does not close the remove bar.
void QuizHighlights::selectionCleared()
{
    if (!m_busy && !m_pillRemoveId)
        _dismissHighlightPill();
}

void QuizHighlights::_onHighlightMarkTap(qint64 qid, const QString &id)
{
    const QString target = resolved(id);
    if (target.isEmpty() || m_busy)
        return;
    // No selection belongs to a tap, so old text must not steer a removal; with the text empty,
    // only the id passed below decides.
    m_pillText.clear();
    QString zone = kQuestion;
    for (const Json &highlight : _hlsOf(qid)) {
        const QString hid = Rules::idOf(highlight);
        // Mark and list entry can differ in id for a while after a save: the entry is renamed at
        // once, the mark by a detached task. Hence both forms are compared. With no match the zone
        // stays "question".
        if (hid == id || hid == target || m_idMap.value(hid) == target) {
            zone = Rules::_normHlZone(JsonRead::at(highlight, "zone"));
            break;
        }
    }
    _showHighlightPill(qid, zone, QString(), target);
}

void QuizHighlights::commitColour(const QString &color)
{
    m_tasks.spawn(_commitHighlightColor(color), u"quiz highlight commit"_s);
}

QCoro::Task<> QuizHighlights::_commitHighlightColor(QString color)
{
    // One commit at a time: a second colour press during the save does nothing.
    if (m_busy)
        co_return;
    // Copied now because the dismissal below clears the text and offsets, and a new selection
    // could change the rest during the waits.
    const QString text = Rules::_normalizeSelected(m_pillText);
    const qint64 q = m_pillQid;
    const QString zone = m_pillZone;
    const std::optional<int> start = m_selStart;
    const std::optional<int> end = m_selEnd;
    const std::optional<qint64> current = m_hooks.currentQid ? m_hooks.currentQid() : std::nullopt;
    // Needs a non-empty range, at least 2 units of text and the selection's question still on
    // screen. Offsets 5 and 5, for example, close the pill and save nothing.
    if (text.size() < 2 || !start || !end || *start >= *end || current != q) {
        _dismissHighlightPill();
        co_return;
    }
    // Set before the dismissal, so listeners to its pillChanged already read busy as true.
    m_busy = true;
    _dismissHighlightPill();
    const QString tmp = temporaryId();
    QPointer<QuizHighlights> self(this);
    QPointer<QuizMarkTarget> page = _webForZone(zone);
    // A page that offers no marks (or none yet) shows none; the highlight is saved all the same.
    std::optional<MarkRange> marked = MarkRange{*start, *end};
    if (page) {
        QCoro::Task<std::optional<MarkRange>> applying = page->applyMark(tmp, *start, *end, color);
        marked = co_await std::move(applying);
    }
    if (!self)
        co_return;
    // The page could not place the mark, so nothing was listed or sent; busy is released and the
    // user is told.
    if (!marked) {
        m_busy = false;
        Q_EMIT pillChanged();
        if (m_hooks.snackbar)
            m_hooks.snackbar(markFailed, markFailedDuration);
        co_return;
    }
    // Listed before the save is answered, so the count and the page inputs update at once; the
    // save takes the entry back if it fails.
    listOf(q).push_back(Json{{"id", tmp.toStdString()},
                             {"zone", Rules::_normHlZone(zone).toStdString()},
                             {"selected_text", text.toStdString()},
                             {"color", color.toStdString()}});
    Q_EMIT changed();
    Q_EMIT pillChanged();
    QCoro::Task<> saving = persistRun(self, color, q, tmp, text, zone);
    co_await std::move(saving);
    if (!self)
        co_return;
    m_busy = false;
    m_selStart.reset();
    m_selEnd.reset();
    Q_EMIT pillChanged();
}

// Saves one listed highlight and settles its temporary id. The object must exist on entry, as it
// is used before the first wait. No repository, a failed result and an empty id all leave id unset
// and lead to the withdrawal at the end.
QCoro::Task<> QuizHighlights::persistRun(QPointer<QuizHighlights> self, QString color, qint64 qid, QString tmp,
                                         QString text, QString zone)
{
    QuizRepository *repository = self->m_hooks.repository ? self->m_hooks.repository() : nullptr;
    std::optional<QString> id;
    if (repository) {
        const QString bankKey = self->m_hooks.bankKey ? self->m_hooks.bankKey() : QString();
        const QString savedZone = Rules::_normHlZone(zone);
        const ApiResult<QString> result = co_await repository->addHighlight(color, qid, bankKey, text, savedZone);
        if (!self)
            co_return;
        if (result.ok() && result.data && !result.data->isEmpty())
            id = *result.data;
    }
    // Taken after the wait: inserting another question's list meanwhile may move the hash's
    // entries and leave an earlier reference dangling.
    std::vector<Json> &list = self->listOf(qid);
    QuizMarkTarget *page = self->_webForZone(zone);
    // remove() both tests for the id and clears it. The entry and mark were already taken away by
    // the removal, so only the stored copy is left to delete.
    if (self->m_removedWhileSaving.remove(tmp)) {
        // Removed by the user before the service answered: what the service kept goes too.
        if (id && repository) {
            const ApiResult<bool> deleted = co_await repository->deleteHighlight(*id);
            Q_UNUSED(deleted);
        }
        co_return;
    }
    if (id) {
        // Mapped before the mark is renamed, so a tap on a mark that still has the temporary id
        // resolves to the saved one.
        self->m_idMap.insert(tmp, *id);
        for (Json &entry : list) {
            if (Rules::idOf(entry) != tmp)
                continue;
            Json copy = entry;
            copy["id"] = id->toStdString();
            copy["color"] = color.toStdString();
            entry = std::move(copy);
            break;
        }
        if (page)
            self->m_tasks.spawn(page->renameMark(tmp, *id), u"quiz highlight rename"_s);
        co_return;
    }
    // The save did not go through: the list entry and the page's mark are withdrawn together so
    // that they stay in step.
    self->m_idMap.remove(tmp);
    std::erase_if(list, [&tmp](const Json &entry) { return Rules::idOf(entry) == tmp; });
    if (page)
        self->m_tasks.spawn(page->deleteMark(tmp), u"quiz highlight unmark"_s);
    Q_EMIT self->changed();
    Q_EMIT self->pillChanged();
}

void QuizHighlights::removeFromBar()
{
    // Copied first, because the dismissal resets the removal id.
    const std::optional<QString> id = m_pillRemoveId;
    const qint64 q = m_pillQid;
    _dismissHighlightPill();
    if (id)
        m_tasks.spawn(_removeHighlight(q, *id), u"quiz highlight removal"_s);
}

// Looks the selection up afresh, then falls back on the id the pill was opened with. If neither
// names a highlight, the panel opens so the user can pick one.
void QuizHighlights::removeFromPill()
{
    std::optional<QString> id = _overlappingHighlightId(m_pillQid, m_pillZone, Rules::_normalizeSelected(m_pillText));
    if (!id)
        id = m_pillRemoveId;
    const qint64 q = m_pillQid;
    _dismissHighlightPill();
    if (!id)
        _showHighlightsPanel(q);
    else
        m_tasks.spawn(_removeHighlight(q, *id), u"quiz highlight removal"_s);
}

void QuizHighlights::manage()
{
    const qint64 q = m_pillQid;
    _dismissHighlightPill();
    _showHighlightsPanel(q);
}

void QuizHighlights::removeFromPanel(qint64 qid, const QString &id)
{
    // A panel row keeps the id it had when the panel was filled; if that was temporary and the
    // save has finished since, it is translated here.
    m_tasks.spawn(_removeHighlight(qid, resolved(id)), u"quiz highlight removal"_s);
}

// ---- removal

QCoro::Task<> QuizHighlights::_removeHighlight(qint64 qid, QString id)
{
    // Must come before the map entries are erased below. With tmp_5 mapped to 77, id tmp_5 gives
    // target 77, and entries under either id are removed.
    const QString target = resolved(id);
    // Still temporary after resolving means no saved id is known yet. It is noted so that the
    // pending save deletes what it gets back.
    if (target.startsWith(kTemporary))
        m_removedWhileSaving.insert(target);
    for (auto it = m_idMap.begin(); it != m_idMap.end();) {
        if (it.key() == id || it.value() == target)
            it = m_idMap.erase(it);
        else
            ++it;
    }
    std::vector<Json> &list = listOf(qid);
    // The zone has to be read before the entry is erased, as it decides which page loses the mark.
    QString zone = kQuestion;
    for (const Json &highlight : list) {
        const QString hid = Rules::idOf(highlight);
        if (hid == id || hid == target) {
            zone = Rules::_normHlZone(JsonRead::at(highlight, "zone"));
            break;
        }
    }
    std::erase_if(list, [&](const Json &highlight) {
        const QString hid = Rules::idOf(highlight);
        return hid == id || hid == target;
    });
    QPointer<QuizHighlights> self(this);
    QPointer<QuizMarkTarget> page = _webForZone(zone);
    if (page) {
        QCoro::Task<> unmarking = page->deleteMark(target);
        co_await std::move(unmarking);
    }
    // Deletes the mark under the id as it was passed in too, since the page may not have renamed
    // it yet. The pointer is tested again because the page can vanish during the first wait.
    if (page) {
        QCoro::Task<> unmarking = page->deleteMark(id);
        co_await std::move(unmarking);
    }
    if (!self)
        co_return;
    Q_EMIT changed();
    Q_EMIT pillChanged();
    // An empty or temporary id means nothing to the repository, so the removal ends locally.
    if (target.isEmpty() || target.startsWith(kTemporary))
        co_return;
    QuizRepository *repository = m_hooks.repository ? m_hooks.repository() : nullptr;
    if (!repository)
        co_return;
    const ApiResult<bool> deleted = co_await repository->deleteHighlight(target);
    Q_UNUSED(deleted);
}

// ---- the panel

QList<QuizHighlightRow> QuizHighlights::rowsFor(qint64 qid, const QString &zone) const
{
    QList<QuizHighlightRow> rows;
    for (const Json &highlight : _hlsForZone(qid, zone)) {
        QuizHighlightRow row;
        row.highlightId = Rules::idOf(highlight);
        const QString text = textOf(highlight, "selected_text");
        row.text = text.isEmpty() ? u"(No text)"_s : text;
        row.color = textOf(highlight, "color").trimmed().toLower();
        // Without an id a removal could not name the highlight, so the row is shown but offers
        // none.
        row.removable = !row.highlightId.isEmpty();
        rows.append(row);
    }
    return rows;
}

const RowListModel<QuizHighlightRow> &QuizHighlights::panelRows(const QString &zone) const
{
    return Rules::_normHlZone(zone) == kExplanation ? m_panelExplanation : m_panelQuestion;
}

// Fills the panel from the lists as they are now; later changes do not reach its rows until it is
// shown again. A question without highlights leaves the old contents alone and opens nothing.
void QuizHighlights::_showHighlightsPanel(qint64 qid)
{
    const int n = countFor(qid);
    if (n == 0)
        return;
    m_panelQid = qid;
    m_panelTitle = n == 1 ? u"1 highlight on this question"_s : u"%1 highlights on this question"_s.arg(n);
    m_panelQuestion.replaceAll(rowsFor(qid, kQuestion));
    m_panelExplanation.replaceAll(rowsFor(qid, kExplanation));
    // Title and rows are complete before the signal and the hook, so the sheet never opens on
    // another question's rows.
    Q_EMIT panelChanged();
    if (m_hooks.openPanel)
        m_hooks.openPanel(qid);
}
