#pragma once

#include "core/ui/screen_controller.h"
#include "features/qbank/models/qbank_category.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class QbankResetController;

// The block setup screen's controller, made by the screen's route and gone with it. Until block setup is built it
// holds the bank and offers what the page shows of it: the bank's bookmarked questions and the bank's reset.
class BlockSetupController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(QVariant bank READ bankValue WRITE setBankValue NOTIFY bankChanged)
    Q_PROPERTY(QVariant category READ categoryValue WRITE setCategoryValue NOTIFY bankChanged)
    Q_PROPERTY(QString bankName READ bankName NOTIFY bankChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY bankChanged)
    QML_ELEMENT

public:
    explicit BlockSetupController(QObject *parent = nullptr);
    explicit BlockSetupController(AppServices services, QObject *parent = nullptr);
    ~BlockSetupController() override;

    QVariant bankValue() const { return QVariant::fromValue(m_bank); }
    void setBankValue(const QVariant &value);
    QVariant categoryValue() const { return QVariant::fromValue(m_category); }
    void setCategoryValue(const QVariant &value);
    const QBankModel &bank() const { return m_bank; }
    QString bankName() const { return m_bank.name; }
    // "<count> Qs".
    QString countText() const;

    // Pushes the bank's bookmarked questions.
    Q_INVOKABLE void openBookmarks();
    // The two-step reset dialog; it cannot be closed by a click outside.
    Q_INVOKABLE void showResetDialog();
    QCoro::Task<> resetDialog();

    // The open reset dialog's controller, or null.
    QbankResetController *resetController() const { return m_reset; }
    // How often the metadata was reloaded (after a reset).
    int metaLoads() const { return m_metaLoads; }

Q_SIGNALS:
    void bankChanged();
    // A successful reset asks the screen to reload the bank's metadata, choices and count.
    void metaReloadRequested();

private:
    static QCoro::Task<> _openBookmarks(ScreenRun<BlockSetupController> self);
    static QCoro::Task<> _showResetQbankDialog(ScreenRun<BlockSetupController> self);
    // Asks the screen to reload the bank's metadata and count.
    void _loadMeta();

    QBankModel m_bank;
    QBankCategory m_category;
    QPointer<QbankResetController> m_reset;
    int m_metaLoads = 0;
};
