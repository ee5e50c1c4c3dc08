#pragma once

#include "core/ui/models/row_list_model.h"
#include "core/ui/screen_controller.h"
#include "features/qbank/models/block_record.h"
#include "features/qbank/models/qbank_model.h"
#include "features/qbank/presentation/block_restore.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

// One card of the block history.
struct BlockHistoryCard {
    Q_GADGET
    Q_PROPERTY(QString blockId MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool hasCustomName MEMBER hasCustomName)
    Q_PROPERTY(bool timed MEMBER timed)
    Q_PROPERTY(QString timeLeftText MEMBER timeLeftText)
    Q_PROPERTY(QString questionsText MEMBER questionsText)
    Q_PROPERTY(QString dateText MEMBER dateText)
    Q_PROPERTY(QString progressText MEMBER progressText)
    Q_PROPERTY(double progress MEMBER progress)
    Q_PROPERTY(bool completed MEMBER completed)
    Q_PROPERTY(QString discLabel MEMBER discLabel)
    Q_PROPERTY(QString discValue MEMBER discValue)
    Q_PROPERTY(QString discTone MEMBER discTone)
    Q_PROPERTY(bool highlightedCard MEMBER highlighted)
    Q_PROPERTY(QVariantList pills MEMBER pills)
public:
    QString id;
    QString name; // the custom name, else the label, else "Block"
    bool hasCustomName = false;
    bool timed = false;
    QString timeLeftText; // "58:20 left", or empty
    QString questionsText;
    QString dateText;
    QString progressText; // "Answered: 3 / 10" or "Correct: 7 / 10"
    double progress = 0;
    bool completed = false;
    QString discLabel; // "Done" or "Score"
    QString discValue; // "3/10" or "75%"
    QString discTone;  // a theme token
    bool highlighted = false;
    QVariantList pills; // BlockFilterPill values
};

// The blocks of one bank on two tabs, Ongoing and Completed (official tests hidden), with the names, filters and
// timers this machine keeps. A load reads the block list, then the stored filters, timers and names; the newest
// started load applies its result. Renames stay on this machine; a delete removes the card without a reload.
class BlockHistoryScreenState : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY changed)
    Q_PROPERTY(QString bankName READ bankName NOTIFY changed)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString ongoingTitle READ ongoingTitle NOTIFY changed)
    Q_PROPERTY(QString completedTitle READ completedTitle NOTIFY changed)
    Q_PROPERTY(RowListModelBase *ongoing READ ongoing CONSTANT)
    Q_PROPERTY(RowListModelBase *completed READ completed CONSTANT)

public:
    static inline const QString deletedText = QStringLiteral("Block deleted.");
    static inline const QString offlineUnopenable =
        QStringLiteral("This block cannot be opened offline — reconnect to view it.");
    static inline const QString unopenable =
        QStringLiteral("This block cannot be opened — question list is unavailable.");
    static inline const QString noQuestions = QStringLiteral("Block has no question data and cannot be opened.");

    explicit BlockHistoryScreenState(QObject *parent = nullptr);
    explicit BlockHistoryScreenState(AppServices services, QObject *parent = nullptr);

    QVariantMap arguments() const { return m_arguments; }
    void setArguments(const QVariantMap &arguments);

    QString bankName() const { return m_bank.name; }
    int tab() const { return m_tab; }
    void setTab(int tab);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QString ongoingTitle() const;
    QString completedTitle() const;
    RowListModelBase *ongoing() { return &m_ongoing; }
    RowListModelBase *completed() { return &m_completed; }
    const RowListModel<BlockHistoryCard> &ongoingList() const { return m_ongoing; }
    const RowListModel<BlockHistoryCard> &completedList() const { return m_completed; }

    // The name as typed in the rename dialog: trimmed, at most 60 UTF-16 units (never half a surrogate pair); an
    // empty one removes the custom name.
    static QString cleanName(const QString &typed);
    Q_INVOKABLE void rename(const QString &blockId, const QString &typed);
    Q_INVOKABLE void confirmDelete(const QString &blockId);
    Q_INVOKABLE void openBlock(const QString &blockId);
    // The options sheet (resume or review, delete) and the rename sheet of a card.
    Q_INVOKABLE void showOptions(const QString &blockId);
    Q_INVOKABLE void showRename(const QString &blockId);

    const QMap<QString, block_restore::Timer> &timers() const { return m_timers; }

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    static QCoro::Task<> load(ScreenRun<BlockHistoryScreenState> self);
    static QCoro::Task<> renameRun(ScreenRun<BlockHistoryScreenState> self, QString blockId, QString name);
    static QCoro::Task<> deleteRun(ScreenRun<BlockHistoryScreenState> self, QString blockId);
    static QCoro::Task<> openRun(ScreenRun<BlockHistoryScreenState> self, QString blockId);
    static QCoro::Task<> optionsRun(ScreenRun<BlockHistoryScreenState> self, QString blockId);
    static QCoro::Task<> renameSheetRun(ScreenRun<BlockHistoryScreenState> self, QString blockId);
    std::optional<BlockRecord> blockById(const QString &id) const;
    BlockHistoryCard cardFor(const BlockRecord &block) const;
    void rebuild();
    void snack(const QString &text, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));

    QVariantMap m_arguments;
    QBankModel m_bank;
    int m_tab = 0;
    std::optional<QString> m_highlight;
    QString m_query;
    std::optional<QList<BlockRecord>> m_blocks;
    QMap<QString, block_restore::Filters> m_filters;
    QMap<QString, block_restore::Timer> m_timers;
    QMap<QString, QString> m_names;
    RowListModel<BlockHistoryCard> m_ongoing{"blockId"};
    RowListModel<BlockHistoryCard> m_completed{"blockId"};
};
