#pragma once

#include "features/qbank/widgets/lab_value_row.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// One group of a lab values table: its title and its rows, each the three cells test name, conventional reference
// range and SI range.
struct LabGroup {
    QString title;
    QList<std::array<QString, 3>> rows;

    friend bool operator==(const LabGroup &, const LabGroup &) = default;
};

// The two built-in tables of reference ranges that the quiz player's lab values sheet shows: the NBME table and the
// normal one, each a list of groups in display order. They are constant data of the application
// (assets/lab_values/lab_values.json, which names its source); nothing is loaded from the service or the database.
class LabValueTables {
public:
    static constexpr char kDataFile[] = ":/assets/lab_values/lab_values.json";

    // The tables of the bundled data file, read once on first use (empty tables, logged, if it cannot be read).
    static const LabValueTables &builtIn();
    // Tables from the text of such a file; empty when it is not one. The closing group of the file ends both tables.
    static LabValueTables parse(const QByteArray &json);

    // The NBME table for a bank whose key, upper-cased, starts with "NBME"; the normal table for any other.
    static bool isNbmeKey(const QString &bankKey);
    // A search field's text as the sheet searches for it: lower-cased and trimmed.
    static QString normalizedQuery(const QString &text);
    // The rows to show for a query (normalized): every row when it is empty, otherwise the rows of which at least one
    // cell, lower-cased, contains it; a group without any is left out. Group titles are not searched.
    static QList<LabValueRow> visibleRows(const QList<LabGroup> &table, const QString &query);

    const QList<LabGroup> &nbme() const { return m_nbme; }
    const QList<LabGroup> &normal() const { return m_normal; }
    const QList<LabGroup> &table(bool nbme) const { return nbme ? m_nbme : m_normal; }
    // The data file's note on where its values come from.
    const QString &source() const { return m_source; }
    bool isEmpty() const { return m_nbme.isEmpty() && m_normal.isEmpty(); }

private:
    QList<LabGroup> m_nbme;
    QList<LabGroup> m_normal;
    QString m_source;
};
