#pragma once

#include "core/ui/models/row_list_model.h"
#include "features/qbank/widgets/lab_value_row.h"
#include "features/qbank/widgets/lab_value_tables.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// What the lab values sheet (LabValuesSheet.qml) shows: the table chosen by the NBME flag and the rows its search
// leaves, as a list of rows that the sheet only lays out. The query lives as long as the sheet: a new sheet starts
// with every row.
//
//     LabValuesSheetState { bankKey: "NBME_STEP1" }        // or nbme: true
//     ... searchText: field.text; ListView { model: state.rows }
class LabValuesSheetState : public QObject {
    Q_OBJECT
    // The bank the sheet is opened for; setting it sets the flag (the key upper-cased starts with "NBME").
    Q_PROPERTY(QString bankKey READ bankKey WRITE setBankKey NOTIFY bankKeyChanged)
    // True: the NBME table; false: the normal table.
    Q_PROPERTY(bool nbme READ nbme WRITE setNbme NOTIFY nbmeChanged)
    Q_PROPERTY(QString title READ title NOTIFY nbmeChanged)
    // The search field's text as typed; the query is that text lower-cased and trimmed.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    // The visible rows, group after group (LabValueRow).
    Q_PROPERTY(RowListModelBase *rows READ rows CONSTANT)
    // No row matches the query: the sheet shows "No matching values".
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)
    QML_ELEMENT

public:
    explicit LabValuesSheetState(QObject *parent = nullptr);
    // Over other tables than the bundled ones, which outlive it (tests).
    explicit LabValuesSheetState(const LabValueTables &tables, QObject *parent = nullptr);

    QString bankKey() const { return m_bankKey; }
    void setBankKey(const QString &bankKey);
    bool nbme() const { return m_nbme; }
    void setNbme(bool nbme);
    QString title() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    QString query() const { return m_query; }
    RowListModelBase *rows() { return &m_rows; }
    const QList<LabValueRow> &visibleRows() const { return m_rows.rows(); }
    bool empty() const { return m_rows.isEmpty(); }
    // The groups that show at least one row, in order.
    QStringList visibleGroups() const;

Q_SIGNALS:
    void bankKeyChanged();
    void nbmeChanged();
    void searchTextChanged();
    void queryChanged();
    void rowsChanged();

private:
    // The rows of the chosen table for the current query.
    void _buildSections();

    const LabValueTables &m_tables;
    QString m_bankKey;
    bool m_nbme = false;
    QString m_searchText;
    QString m_query;
    RowListModel<LabValueRow> m_rows;
};
