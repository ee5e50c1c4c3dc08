/*
 * Turns the service's table of notes into rows for the sheet and into the state of the Home card.
 * The card lives in m_entry: _load() fills it or leaves it empty, open() hands a copy to the
 * sheet, and dismiss() clears it before _dismiss() stores the version. _load() and _dismiss() must
 * use the same store key, since the version one writes is what the other compares at a later
 * start.
 */
#include "features/home/presentation/whats_new_controllers.h"

#include "core/storage/secure_store.h"
#include "core/ui/dialog_host.h"

#include <QStringList>

using namespace Qt::StringLiterals;

WhatsNewNotes::WhatsNewNotes(QObject *parent)
    : QObject(parent)
{
}

void WhatsNewNotes::setVersion(const QString &version)
{
    if (version == m_version)
        return;
    m_version = version;
    // The rows are replaced before changed() is sent, so a handler already finds the new ones. A
    // version without an entry gives an empty list, which clears the previous rows.
    m_items.replaceAll(rowsOf(WhatsNewService::entryFor(version)));
    Q_EMIT changed();
}

QList<WhatsNewRow> WhatsNewNotes::rowsOf(const std::optional<WhatsNewEntry> &entry)
{
    QList<WhatsNewRow> rows;
    if (!entry)
        return rows;
    for (const WhatsNewItem &item : entry->items)
        rows.append({item.icon, item.title, item.body});
    return rows;
}

WhatsNewCardController::WhatsNewCardController(QObject *parent)
    : ScreenController(parent)
{
}

WhatsNewCardController::WhatsNewCardController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
}

QString WhatsNewCardController::titles() const
{
    if (!m_entry)
        return QString();
    QStringList titles;
    for (const WhatsNewItem &item : m_entry->items)
        titles.append(item.title);
    return titles.join(u" \u00B7 "_s);
}

void WhatsNewCardController::onStart()
{
    launch(u"what's new card"_s, {.showsLoading = false}, &WhatsNewCardController::_load);
}

QCoro::Task<> WhatsNewCardController::_load(ScreenRun<WhatsNewCardController> self)
{
    const QString version = WhatsNewService::currentVersion();
    std::optional<WhatsNewEntry> entry = WhatsNewService::entryFor(version);
    SecureStore *store = self->services().store;
    // The store is read only when there are notes to show; otherwise the card settles as hidden
    // without waiting.
    if (entry && !entry->items.isEmpty() && store) {
        const QString key = QString::fromLatin1(WhatsNewService::kHomeDismissedKey);
        const SecureStoreRead dismissed = co_await store->read(key);
        if (!self)
            co_return;
        // Only the running version's own dismissal counts: a stored "1.0" does not hide the notes
        // of "1.1", and with nothing stored the card shows.
        if (dismissed.isError() || (dismissed.hasValue() && dismissed.text() == version))
            entry.reset();
    } else {
        entry.reset();
    }
    self->m_entry = std::move(entry);
    // shown() reads this flag and m_entry together, so both are set before the signal.
    self->m_loading = false;
    Q_EMIT self->cardChanged();
}

void WhatsNewCardController::open()
{
    if (!m_entry)
        return;
    // The run gets its own copy of the entry, so dismiss() can clear m_entry while the sheet is
    // open.
    launch(u"what's new sheet"_s, {.showsLoading = false}, &WhatsNewCardController::_open, *m_entry);
}

QCoro::Task<> WhatsNewCardController::_open(ScreenRun<WhatsNewCardController> self, WhatsNewEntry entry)
{
    QPointer<DialogHost> dialogs = self->services().dialogs;
    co_await WhatsNewService::showSheet(dialogs, std::move(entry));
}

void WhatsNewCardController::dismiss()
{
    if (!m_entry)
        return;
    // Copied first, because reset() destroys the entry that holds it. The card then hides at once,
    // without waiting for the write.
    const QString version = m_entry->version;
    m_entry.reset();
    Q_EMIT cardChanged();
    launch(u"what's new dismissal"_s, {.showsLoading = false}, &WhatsNewCardController::_dismiss, version);
}

QCoro::Task<> WhatsNewCardController::_dismiss(ScreenRun<WhatsNewCardController> self, QString version)
{
    SecureStore *store = self->services().store;
    if (!store)
        co_return;
    // A failed write only brings the card back at the next start.
    const QString key = QString::fromLatin1(WhatsNewService::kHomeDismissedKey);
    const SecureStoreWrite written = co_await store->write(key, version);
    Q_UNUSED(written);
}
