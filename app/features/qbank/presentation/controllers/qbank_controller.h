#pragma once

#include "core/ui/dialog_request.h"
#include "core/ui/models/row_list_model.h"
#include "core/ui/screen_controller.h"
#include "features/qbank/models/qbank_category.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

// One row of the bank list: a category's header, or a bank's card (under its expanded category, or a search hit).
struct QBankListRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(bool header MEMBER header)
    Q_PROPERTY(int category MEMBER category)
    Q_PROPERTY(int bank MEMBER bank)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString sizeText MEMBER sizeText)
    Q_PROPERTY(QString logoUrl MEMBER logoUrl)
    Q_PROPERTY(QString abbr MEMBER abbr)
    Q_PROPERTY(bool expanded MEMBER expanded)
    Q_PROPERTY(QString bankKey MEMBER bankKey)
    Q_PROPERTY(double step MEMBER step)
public:
    QString key; // "<category>" for a header, "<category>/<bank>" for a card
    bool header = false;
    int category = -1; // the category's place in the catalogue
    int bank = -1;     // the bank's place in its category; -1 for a header
    QString name;      // the category's or the bank's name
    QString subtitle;  // header: desc, or "<n> databases"; card: "<count> questions"
    QString sizeText;  // card: the offline package's size, "" when unknown
    QString logoUrl;   // the category's logo address, resolved; "" for none
    QString abbr;      // the letters shown while there is no logo
    bool expanded = false;
    QString bankKey;
    double step = 0; // QML numbers are doubles; step ids are far below 2^53

    bool operator==(const QBankListRow &) const = default;
};

// The QBank tab's data: the catalogue by category (from the saved copy at once, then from the service), the
// offline package size of each bank, and the search text. The shell makes one for its life and starts it (load()
// and then loadSizes()); the tab shows `view`: "search" (the hits, or `noResultsText`), "loading", "error" or
// "list" (the sections, collapsed at first, with the cards of the expanded ones).
class QBankController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(RowListModelBase *rows READ rows CONSTANT)
    Q_PROPERTY(RowListModelBase *hits READ hits CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(QString view READ view NOTIFY viewChanged)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY queryChanged)
    QML_ELEMENT

public:
    static inline const QString kLoadFailed = QStringLiteral("Failed to load QBanks");

    explicit QBankController(QObject *parent = nullptr);
    explicit QBankController(AppServices services, QObject *parent = nullptr);

    RowListModelBase *rows() { return &m_rows; }
    RowListModelBase *hits() { return &m_hits; }
    const RowListModel<QBankListRow> &rowModel() const { return m_rows; }
    const RowListModel<QBankListRow> &hitModel() const { return m_hits; }
    QString query() const { return m_query; }
    QString view() const;
    QString noResultsText() const;
    const QList<QBankCategory> &categories() const { return m_categories; }
    const QMap<qint64, qint64> &sizes() const { return m_sizes; }

    // The catalogue: unless forced, a saved one with a category is shown at once and refreshed in the background
    // (silently); else the service's, with the progress view only while nothing is shown. A failure keeps what is
    // shown, or shows the error view when nothing is.
    QCoro::Task<> load(bool forceRefresh = false);
    // Replaces the sizes only with an answer that has an entry.
    QCoro::Task<> loadSizes();
    // Stores the text trimmed; notifies only on a change.
    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void clearQuery();
    // Opens or closes the section of the category at that place of the catalogue.
    Q_INVOKABLE void toggleSection(int category);
    // Opens a bank (a foreign download first asks what to do); ignored while another opening of a bank runs.
    Q_INVOKABLE void openBank(int category, int bank);
    Q_INVOKABLE void showOfflineGuide();

    // Where an address beginning with "/" is resolved; the active base address of the study service by default.
    void setBaseUrlSource(std::function<QString()> source) { m_baseUrl = std::move(source); }
    // Who is signed in, for the owner check of a download; the session manager's address by default.
    void setEmailSource(std::function<std::optional<QString>()> source) { m_email = std::move(source); }

    // "0 MB" for 0 or less; MiB without decimals below 1 GiB; GiB with one decimal below 10 and none from 10 on.
    // Rounded half away from zero.
    static QString formatBytes(qint64 bytes);
    // "" stays ""; "/…" goes on the base; anything else as it is.
    static QString _resolve(const QString &logoUrl, const QString &baseUrl);
    // The letters shown in place of a logo: the last path segment without its extension, its first two characters,
    // upper-cased.
    static QString _abbr(const QString &logoUrl);
    // "ab***@x.org" for "abcde@x.org": the local part's first two characters and a "*" per further one; nothing
    // without an address or one whose "@" is missing or first.
    static std::optional<QString> _maskEmail(const std::optional<QString> &email);
    // The text of the foreign-bank dialog for an owner's mask.
    static QString foreignBankText(const std::optional<QString> &mask);
    // The dialog for a download of another account ("Cancel" 0, "Remove download" 1).
    static DialogRequest foreignBankDialog(const std::optional<QString> &owner);

    // How many openings of a bank run (tests wait for none).
    int openings() const { return m_openings; }

Q_SIGNALS:
    void queryChanged();
    void viewChanged();
    void sizesChanged();

private:
    void onStart() override;
    void onRetry() override;
    void onRefresh() override { onRetry(); }

    static QCoro::Task<> _loadCached(ScreenRun<QBankController> self);
    static QCoro::Task<> _fetch(ScreenRun<QBankController> self, bool forceRefresh);
    static QCoro::Task<> _refreshInBackground(ScreenRun<QBankController> self);
    static QCoro::Task<> _loadSizes(ScreenRun<QBankController> self);
    static QCoro::Task<> _openBank(ScreenRun<QBankController> self, QBankModel bank, QBankCategory category);
    static QCoro::Task<> _showForeignBankDialog(ScreenRun<QBankController> self, QBankModel bank,
                                                std::optional<QString> owner);

    void _apply(QList<QBankCategory> categories);
    void _rebuildRows();
    void _rebuildHits();
    QBankListRow _headerRow(int category) const;
    QBankListRow _bankRow(int category, int bank, const QString &key) const;
    QString _baseUrlNow() const;
    std::optional<QString> _signedInEmail() const;

    RowListModel<QBankListRow> m_rows{"key"};
    RowListModel<QBankListRow> m_hits{"key"};
    QList<QBankCategory> m_categories;
    QMap<qint64, qint64> m_sizes;
    QString m_query;
    // Expanded sections by category name, so that a refreshed catalogue keeps them open.
    QSet<QString> m_expanded;
    std::function<QString()> m_baseUrl;
    std::function<std::optional<QString>()> m_email;
    int m_openings = 0;
};
