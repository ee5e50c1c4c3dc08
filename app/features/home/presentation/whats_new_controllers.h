#pragma once

#include "core/ui/models/row_list_model.h"
#include "core/ui/screen_controller.h"
#include "features/home/models/whats_new_row.h"
#include "features/home/services/whats_new_service.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The notes of one version for the what's-new sheet, in table order (none for a version missing from the table).
class WhatsNewNotes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version WRITE setVersion NOTIFY changed)
    Q_PROPERTY(RowListModelBase *items READ items CONSTANT)
    QML_ELEMENT

public:
    explicit WhatsNewNotes(QObject *parent = nullptr);

    QString version() const { return m_version; }
    void setVersion(const QString &version);
    RowListModelBase *items() { return &m_items; }

    static QList<WhatsNewRow> rowsOf(const std::optional<WhatsNewEntry> &entry);

Q_SIGNALS:
    void changed();

private:
    QString m_version;
    RowListModel<WhatsNewRow> m_items;
};

// The Home tab's card naming the running version's notes: loaded once (hidden when the version has no notes or its
// card was closed, or when the store cannot be read); a tap opens the sheet, the close button hides the card and
// records the version.
class WhatsNewCardController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY cardChanged)
    Q_PROPERTY(QString titles READ titles NOTIFY cardChanged)
    QML_ELEMENT

public:
    explicit WhatsNewCardController(QObject *parent = nullptr);
    explicit WhatsNewCardController(AppServices services, QObject *parent = nullptr);

    bool shown() const { return !m_loading && m_entry.has_value(); }
    // The items' titles joined by " · ".
    QString titles() const;

    Q_INVOKABLE void open();
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void cardChanged();

private:
    void onStart() override;
    static QCoro::Task<> _load(ScreenRun<WhatsNewCardController> self);
    static QCoro::Task<> _open(ScreenRun<WhatsNewCardController> self, WhatsNewEntry entry);
    static QCoro::Task<> _dismiss(ScreenRun<WhatsNewCardController> self, QString version);

    std::optional<WhatsNewEntry> m_entry;
    bool m_loading = true;
};
