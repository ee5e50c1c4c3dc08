#pragma once

#include "core/ui/models/row_list_model.h"
#include "core/ui/screen_controller.h"
#include "features/qbank/models/qbank_category.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// One bookmarked question of a bank.
struct QbankBookmarkRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(double questionId MEMBER questionId)
    Q_PROPERTY(QString previewText MEMBER previewText)
    Q_PROPERTY(bool opening MEMBER opening)
public:
    QString key;           // the row's place in the list, as text
    double questionId = 0; // "id" truncated; 0 when absent (QML numbers are doubles; ids are far below 2^53)
    QString previewText;   // the preview and "…", or "(No preview)"
    bool opening = false;

    bool operator==(const QbankBookmarkRow &) const = default;
};

// The bookmarked questions of one bank (the local copy offline, the service otherwise), each opened as a new
// one-question block in tutor mode. The list is loaded again after the quiz closes.
class QbankBookmarksController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(RowListModelBase *bookmarks READ bookmarks CONSTANT)
    Q_PROPERTY(QVariant bank READ bankValue WRITE setBankValue NOTIFY bankChanged)
    Q_PROPERTY(QString bankName READ bankName NOTIFY bankChanged)
    QML_ELEMENT

public:
    static inline const QString kLoadFailed = QStringLiteral("Could not load bookmarks. Please try again.");
    static inline const QString kMissingId = QStringLiteral("This bookmark is missing its question id.");
    static inline const QString kOpenFailed = QStringLiteral("Could not open question. Please try again.");

    explicit QbankBookmarksController(QObject *parent = nullptr);
    explicit QbankBookmarksController(AppServices services, QObject *parent = nullptr);

    RowListModelBase *bookmarks() { return &m_rows; }
    const RowListModel<QbankBookmarkRow> &rowModel() const { return m_rows; }
    QVariant bankValue() const { return QVariant::fromValue(m_bank); }
    void setBankValue(const QVariant &value);
    void setBank(QBankModel bank);
    QString bankName() const { return m_bank.name; }

    // Loads the list again (pull, F5, "Try again", after a quiz).
    QCoro::Task<> reload();
    // Opens the bookmark at that row; ignored while that row is opening.
    Q_INVOKABLE void open(int row);
    QCoro::Task<> openRow(int row);

    static QString previewOf(const nlohmann::ordered_json &bookmark);

Q_SIGNALS:
    void bankChanged();

private:
    void onStart() override;
    void onRetry() override;

    static QCoro::Task<> _load(ScreenRun<QbankBookmarksController> self);
    static QCoro::Task<> _open(ScreenRun<QbankBookmarksController> self, QString key, qint64 questionId);
    void _setOpening(const QString &key, bool opening);
    void _snack(const QString &text);

    QBankModel m_bank;
    RowListModel<QbankBookmarkRow> m_rows{"key"};
    QSet<QString> m_opening;
};
