/*
 * Shows the catalogue of question banks as expandable sections, filters it by a search text and
 * opens a bank. A load shows the saved catalogue first and refreshes it behind, or fetches it when
 * none is saved; each result goes through _apply, which rebuilds both the section rows and the
 * search hits. Download sizes arrive separately and cause the same rebuild. Both row lists refer
 * to m_categories by index, so they have to be rebuilt whenever it is replaced. Opening a bank
 * first checks which account downloaded it, then leads to block setup or to a dialog that offers
 * to remove the download.
 */
#include "features/qbank/presentation/controllers/qbank_controller.h"

#include "core/api/env.h"
#include "core/auth/session_manager.h"
#include "core/offline/download_service.h"
#include "core/offline/offline_db.h"
#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/util/log.h"
#include "features/home/widgets/offline_guide.h"
#include "features/qbank/domain/repositories/qbank_repository.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {
// Binary units: formatBytes() divides by 1024 steps although its labels read MB and GB.
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGiB = 1024 * kMiB;
} // namespace

QBankController::QBankController(QObject *parent)
    : ScreenController(parent)
{
    // view() is derived from the load state and the query, so a change of either has to announce a
    // new view.
    connect(this, &AsyncStateObject::stateChanged, this, &QBankController::viewChanged);
    connect(this, &QBankController::queryChanged, this, &QBankController::viewChanged);
}

QBankController::QBankController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
    connect(this, &AsyncStateObject::stateChanged, this, &QBankController::viewChanged);
    connect(this, &QBankController::queryChanged, this, &QBankController::viewChanged);
}

QString QBankController::view() const
{
    // The query comes first: while there is one, the search view is shown even during a load or
    // after a failed one.
    if (!m_query.isEmpty())
        return u"search"_s;
    // Loading and error views are for an empty tab. With data on display both cases fall through
    // to the list.
    if (loading() && !hasData())
        return u"loading"_s;
    if (hasError() && !hasData())
        return u"error"_s;
    return u"list"_s;
}

QString QBankController::noResultsText() const
{
    return u"No results for \""_s + m_query + u"\"."_s;
}

void QBankController::onStart()
{
    // Neither waits for the other: the saved catalogue is shown while the sizes are asked for.
    spawnDetached(load(), u"qbank load"_s);
    spawnDetached(loadSizes(), u"qbank sizes"_s);
}

void QBankController::onRetry()
{
    spawnDetached(load(true), u"qbank load"_s);
}

QCoro::Task<> QBankController::load(bool forceRefresh)
{
    if (forceRefresh)
        return launch(u"qbank catalogue"_s, {.key = u"load"_s}, &QBankController::_fetch, true);
    // The saved copy is read without the progress view: it is shown at once when there is one.
    return launch(u"qbank catalogue"_s, {.key = u"load"_s, .showsLoading = false}, &QBankController::_loadCached);
}

QCoro::Task<> QBankController::_loadCached(ScreenRun<QBankController> self)
{
    QBankRepository *repository = self->services().qbank.get();
    if (!repository)
        co_return;
    const std::optional<QList<QBankCategory>> cached = co_await repository->loadCachedCategories();
    if (!self)
        co_return;
    // An empty saved list counts as no copy and leads to the awaited fetch below instead of an
    // empty tab.
    if (cached && !cached->isEmpty()) {
        self->_apply(*cached);
        // Not awaited: this run ends while the refresh goes on by itself.
        [[maybe_unused]] auto refresh =
            self->launch(u"qbank catalogue refresh"_s, {.showsLoading = false}, &QBankController::_refreshInBackground);
        co_return;
    }
    // A newer run of the key: this one ends when the fetch has settled what is shown.
    QCoro::Task<> fetch = self->launch(u"qbank catalogue"_s, {.key = u"load"_s}, &QBankController::_fetch, false);
    co_await std::move(fetch);
}

QCoro::Task<> QBankController::_fetch(ScreenRun<QBankController> self, bool forceRefresh)
{
    QBankRepository *repository = self->services().qbank.get();
    if (!repository)
        co_return;
    const ApiResult<QList<QBankCategory>> answer = co_await repository->fetchCategories(forceRefresh);
    if (!self)
        co_return;
    // An answer that is ok but carries no data falls through and is handled as a failure.
    if (answer.ok() && answer.data) {
        self->_apply(*answer.data);
        co_return;
    }
    // What is shown stays; only an empty tab reports the failure.
    if (self->hasData())
        co_return;
    // The answer's own message is preferred; a missing or empty one is replaced by kLoadFailed.
    const QString message = answer.error ? answer.error->message : QString();
    self->showError(message.isEmpty() ? kLoadFailed : message);
}

QCoro::Task<> QBankController::_refreshInBackground(ScreenRun<QBankController> self)
{
    QBankRepository *repository = self->services().qbank.get();
    if (!repository)
        co_return;
    const ApiResult<QList<QBankCategory>> answer = co_await repository->fetchCategories(true);
    if (!self)
        co_return;
    // A failed refresh is dropped without a message, since the saved catalogue is already on
    // display.
    if (answer.ok() && answer.data)
        self->_apply(*answer.data);
}

QCoro::Task<> QBankController::loadSizes()
{
    return launch(u"qbank sizes"_s, {.showsLoading = false}, &QBankController::_loadSizes);
}

QCoro::Task<> QBankController::_loadSizes(ScreenRun<QBankController> self)
{
    QBankRepository *repository = self->services().qbank.get();
    if (!repository)
        co_return;
    QMap<qint64, qint64> sizes = co_await repository->getOfflineSizes();
    if (!self || sizes.isEmpty())
        co_return;
    self->m_sizes = std::move(sizes);
    // Rows and hits both carry the size as finished text, so new sizes show up only after both are
    // rebuilt.
    self->_rebuildRows();
    self->_rebuildHits();
    Q_EMIT self->sizesChanged();
}

void QBankController::setQuery(const QString &text)
{
    // Trimmed before the comparison: text of spaces alone equals no query, and a space typed after
    // a word changes nothing.
    const QString trimmed = text.trimmed();
    if (trimmed == m_query)
        return;
    m_query = trimmed;
    // The hits are rebuilt before the signal, so whoever reacts to it finds the results of the new
    // query.
    _rebuildHits();
    Q_EMIT queryChanged();
}

void QBankController::clearQuery()
{
    if (m_query.isEmpty())
        return;
    m_query.clear();
    _rebuildHits();
    Q_EMIT queryChanged();
}

void QBankController::toggleSection(int category)
{
    if (category < 0 || category >= m_categories.size())
        return;
    // Open sections are remembered by name rather than index, so they stay open when a newer
    // catalogue puts them in another order.
    const QString name = m_categories.at(category).name;
    const bool expand = !m_expanded.contains(name);
    if (expand)
        m_expanded.insert(name);
    else
        m_expanded.remove(name);
    // Only this section's rows change, so the list keeps its place.
    const qsizetype at = m_rows.indexOf(QString::number(category));
    // m_expanded has already changed, so a full rebuild gives the right rows even when the header
    // is not in the list.
    if (at < 0) {
        _rebuildRows();
        return;
    }
    m_rows.updateRow(at, _headerRow(category));
    if (expand) {
        const QList<QBankModel> &banks = m_categories.at(category).banks;
        // The banks go in right below the header, in their own order: with the header at 3, banks
        // 0, 1 and 2 land at 4, 5 and 6. The keys have to match those of _rebuildRows().
        for (int b = 0; b < banks.size(); ++b)
            m_rows.insert(at + 1 + b, _bankRow(category, b, QString::number(category) + u'/' + QString::number(b)));
        return;
    }
    // Removing a row moves the next one up, so the index stays at + 1 until another header or the
    // end of the list is reached.
    while (at + 1 < m_rows.rows().size() && !m_rows.at(at + 1).header)
        m_rows.remove(at + 1);
}

void QBankController::openBank(int category, int bank)
{
    // One opening at a time. _openBank waits until the pushed screen closes, so further calls are
    // ignored for that long too.
    if (m_openings > 0 || category < 0 || category >= m_categories.size())
        return;
    const QBankCategory &group = m_categories.at(category);
    if (bank < 0 || bank >= group.banks.size())
        return;
    // The bank and its category are handed over by value, because a refresh may replace
    // m_categories while the coroutine waits.
    launch(u"qbank open bank"_s, {.showsLoading = false}, &QBankController::_openBank, group.banks.at(bank), group);
}

void QBankController::showOfflineGuide()
{
    if (DialogHost *dialogs = services().dialogs)
        spawnDetached(OfflineGuide::show(dialogs, services().navigator), u"offline guide"_s);
}

QCoro::Task<> QBankController::_openBank(ScreenRun<QBankController> self, QBankModel bank, QBankCategory category)
{
    // Raised here and lowered by the destructor of count, which covers each early co_return below.
    // The guarded pointer there skips the decrement when the controller is gone.
    ++self->m_openings;
    struct Count {
        QPointer<QBankController> controller;
        ~Count()
        {
            if (controller)
                --controller->m_openings;
        }
    } count{self.get()};

    const std::optional<QString> email = self->_signedInEmail();
    OfflineDb *db = self->services().offlineDb.get();
    BankOwnership ownership = BankOwnership::notDownloaded;
    // Without an offline database nothing is checked: ownership stays notDownloaded and the bank
    // opens.
    if (db) {
        const DbResult<BankOwnership> checked = co_await db->checkBankOwner(bank.key, email);
        if (!self)
            co_return;
        // The check failed: the tab stays as it was (the database logged why).
        if (!checked)
            co_return;
        ownership = *checked;
    }
    // Only the check above can set foreign, so db is not null in this branch.
    if (ownership == BankOwnership::foreign) {
        // The owner is looked up for the dialog's text. If the lookup fails, no dialog is shown;
        // an owner that is merely unknown is passed on as an empty optional.
        const DbResult<std::optional<QString>> owner = co_await db->bankOwner(bank.key);
        if (!self || !owner)
            co_return;
        co_await _showForeignBankDialog(self, bank, *owner);
        co_return;
    }

    Navigator *navigator = self->services().navigator;
    if (!navigator)
        co_return;
    QVariantMap properties;
    properties.insert(u"bank"_s, QVariant::fromValue(bank));
    properties.insert(u"category"_s, QVariant::fromValue(category));
    const QString screen = u"BlockSetupScreen"_s;
    QPointer<NavResult> pushed = navigator->push(screen, properties);
    co_await NavResult::wait(pushed);
}

QCoro::Task<> QBankController::_showForeignBankDialog(ScreenRun<QBankController> self, QBankModel bank,
                                                      std::optional<QString> owner)
{
    DialogHost *dialogs = self->services().dialogs;
    OfflineDb *db = self->services().offlineDb.get();
    if (!dialogs || !db)
        co_return;
    DialogRequest request = foreignBankDialog(owner);
    const std::optional<int> pressed = co_await dialogs->alert(std::move(request));
    // Index 1 is "Remove download" in the button list of foreignBankDialog(). Cancel and an empty
    // answer both differ from 1 and end here.
    if (!self || pressed != 1)
        co_return;
    // The download service's delete: it also stops a run of the bank and tells its download control.
    DownloadService *downloads = self->services().downloads.get();
    if (!downloads)
        co_return;
    co_await downloads->deleteDownload(bank.key);
    if (!self)
        co_return;
    spawnDetached(self->loadSizes(), u"qbank sizes"_s);
    if (SnackbarHost *snackbars = self->services().snackbars)
        snackbars->show(u"Download removed. You can download it again."_s, std::chrono::seconds(4));
}

void QBankController::_apply(QList<QBankCategory> categories)
{
    // Replaced first, because both rebuilds read it; showData() follows once the rows are
    // complete.
    m_categories = std::move(categories);
    _rebuildRows();
    _rebuildHits();
    showData(&m_rows);
}

QBankListRow QBankController::_headerRow(int category) const
{
    const QBankCategory &group = m_categories.at(category);
    QBankListRow row;
    row.key = QString::number(category);
    row.header = true;
    row.category = category;
    row.name = group.name;
    // A section without a description shows its number of banks instead, such as "4 databases".
    row.subtitle = group.desc.isEmpty() ? QString::number(group.banks.size()) + u" databases"_s : group.desc;
    row.logoUrl = _resolve(group.logoUrl, _baseUrlNow());
    row.abbr = _abbr(group.logoUrl);
    row.expanded = m_expanded.contains(group.name);
    return row;
}

QBankListRow QBankController::_bankRow(int category, int bank, const QString &key) const
{
    // The key comes from the caller, since the same bank can be in both lists: "1/0" among the
    // sections and "hit:1/0" among the hits.
    const QBankCategory &group = m_categories.at(category);
    const QBankModel &model = group.banks.at(bank);
    QBankListRow row;
    row.key = key;
    row.category = category;
    row.bank = bank;
    row.name = model.name;
    row.subtitle = QString::number(model.count) + u" questions"_s;
    // Sizes are keyed by the bank's step, not by its key. A bank with no entry gets an empty text
    // rather than "0 MB".
    const auto size = m_sizes.constFind(model.step);
    row.sizeText = size == m_sizes.cend() ? QString() : formatBytes(*size);
    row.logoUrl = _resolve(group.logoUrl, _baseUrlNow());
    row.abbr = _abbr(group.logoUrl);
    row.bankKey = model.key;
    row.step = double(model.step);
    return row;
}

void QBankController::_rebuildRows()
{
    QList<QBankListRow> rows;
    for (int c = 0; c < m_categories.size(); ++c) {
        rows.append(_headerRow(c));
        // A collapsed section contributes its header alone; toggleSection() inserts its banks
        // later.
        if (!m_expanded.contains(m_categories.at(c).name))
            continue;
        for (int b = 0; b < m_categories.at(c).banks.size(); ++b)
            rows.append(_bankRow(c, b, QString::number(c) + u'/' + QString::number(b)));
    }
    m_rows.replaceAll(std::move(rows));
}

void QBankController::_rebuildHits()
{
    QList<QBankListRow> hits;
    if (!m_query.isEmpty()) {
        const QString needle = m_query.toLower();
        for (int c = 0; c < m_categories.size(); ++c) {
            const QBankCategory &group = m_categories.at(c);
            // A match on the section's name brings in all its banks, otherwise each bank has to
            // match by its own name. Searching "med" lists every bank of a section called
            // "Medicine", whatever the banks are called.
            const bool groupHit = group.name.toLower().contains(needle);
            for (int b = 0; b < group.banks.size(); ++b) {
                if (groupHit || group.banks.at(b).name.toLower().contains(needle))
                    hits.append(_bankRow(c, b, u"hit:"_s + QString::number(c) + u'/' + QString::number(b)));
            }
        }
    }
    // Also reached with an empty query, when the empty list clears the earlier hits.
    m_hits.replaceAll(std::move(hits));
}

std::optional<QString> QBankController::_signedInEmail() const
{
    // m_email, when set, replaces the session as the source. With neither there is no email, and
    // the owner check gets an empty optional.
    if (m_email)
        return m_email();
    const SessionManager *session = services().session;
    return session ? session->email() : std::nullopt;
}

QString QBankController::_baseUrlNow() const
{
    return m_baseUrl ? m_baseUrl() : Env::instance().activeProdBaseUrl();
}

QString QBankController::formatBytes(qint64 bytes)
{
    if (bytes <= 0)
        return u"0 MB"_s;
    // Below 1 GiB the size is rounded to whole units: 1,572,864 bytes are 1.5 and give "2 MB",
    // while 300,000 bytes give "0 MB".
    if (bytes < kGiB)
        return QString::number(qint64(std::round(double(bytes) / double(kMiB)))) + u" MB"_s;
    const double gib = double(bytes) / double(kGiB);
    // One decimal below 10: 1,610,612,736 bytes give "1.5 GB". The limit is tested before
    // rounding, so 9.97 becomes "10.0 GB", while 12.6 takes the last line and becomes "13 GB".
    if (gib < 10)
        return QString::number(std::round(gib * 10) / 10, 'f', 1) + u" GB"_s;
    return QString::number(qint64(std::round(gib))) + u" GB"_s;
}

QString QBankController::_resolve(const QString &logoUrl, const QString &baseUrl)
{
    if (logoUrl.isEmpty())
        return QString();
    // Only a path with a leading slash is joined to the base URL; anything else is returned as it
    // stands.
    if (logoUrl.startsWith(u'/'))
        return baseUrl + logoUrl;
    return logoUrl;
}

QString QBankController::_abbr(const QString &logoUrl)
{
    if (logoUrl.isEmpty())
        return QString();
    static const QRegularExpression extension(u"\\.[A-Za-z0-9_]+$"_s);
    // The file name without its last extension gives the letters: "/img/heart.png" becomes "heart"
    // and then "HE". Without a slash lastIndexOf() returns -1, so mid(0) keeps the whole text.
    QString name = logoUrl.mid(logoUrl.lastIndexOf(u'/') + 1);
    name.remove(extension);
    if (name.size() >= 2)
        name.truncate(2);
    return name.toUpper();
}

std::optional<QString> QBankController::_maskEmail(const std::optional<QString> &email)
{
    if (!email)
        return std::nullopt;
    const qsizetype at = email->indexOf(u'@');
    // With no "@", or with nothing before it, there is no local part to mask; the dialog then
    // names no account.
    if (at <= 0)
        return std::nullopt;
    const QString local = email->left(at);
    if (local.size() <= 2)
        return *email;
    // The first two characters stay and the rest of the local part turns into as many asterisks:
    // six characters give two letters and four asterisks. mid(at) adds the "@" and the domain
    // unchanged.
    return local.left(2) + QString(local.size() - 2, u'*') + email->mid(at);
}

DialogRequest QBankController::foreignBankDialog(const std::optional<QString> &owner)
{
    DialogRequest request;
    request.title = u"Downloaded by another account"_s;
    request.text = foreignBankText(_maskEmail(owner));
    // The order matters: _showForeignBankDialog() takes index 1 as the consent to delete.
    request.buttons = {u"Cancel"_s, u"Remove download"_s};
    request.accentButton = 1;
    return request;
}

QString QBankController::foreignBankText(const std::optional<QString> &mask)
{
    QString text = u"This question bank was downloaded on this device using a different account"_s;
    // Without a mask the parentheses are left out and the full stop added next closes the sentence
    // directly.
    if (mask)
        text += u" ("_s + *mask + u')';
    text += u".\n\nSign back in with that account to use it, or remove the download and download it again with "
            u"your account."_s;
    return text;
}
