/*
 * Keeps the sheet's rows in step with the chosen table and the search. The setters ignore an equal
 * value; otherwise they store and signal the new one, and a changed flag or query ends in
 * _buildSections, which refills m_rows. The key acts only through the flag, so a later setNbme
 * overrides it.
 */
#include "features/qbank/widgets/lab_values_sheet_state.h"

#include <QStringList>

LabValuesSheetState::LabValuesSheetState(QObject *parent)
    : LabValuesSheetState(LabValueTables::builtIn(), parent)
{
}

LabValuesSheetState::LabValuesSheetState(const LabValueTables &tables, QObject *parent)
    : QObject(parent)
    , m_tables(tables)
{
    _buildSections();
}

void LabValuesSheetState::setBankKey(const QString &bankKey)
{
    if (bankKey == m_bankKey)
        return;
    m_bankKey = bankKey;
    Q_EMIT bankKeyChanged();
    setNbme(LabValueTables::isNbmeKey(bankKey));
}

void LabValuesSheetState::setNbme(bool nbme)
{
    if (nbme == m_nbme)
        return;
    m_nbme = nbme;
    Q_EMIT nbmeChanged();
    _buildSections();
}

QString LabValuesSheetState::title() const
{
    return m_nbme ? QStringLiteral("NBME Lab Values") : QStringLiteral("Normal Lab Values");
}

void LabValuesSheetState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    const QString query = LabValueTables::normalizedQuery(text);
    // A space typed after "na" changes the text but not the query, so the rows stay.
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    _buildSections();
}

QStringList LabValuesSheetState::visibleGroups() const
{
    QStringList groups;
    for (const LabValueRow &row : m_rows.rows()) {
        if (row.firstOfGroup)
            groups.append(row.group);
    }
    return groups;
}

void LabValuesSheetState::_buildSections()
{
    // Replaced before the signal, so that empty() already answers for the new rows.
    m_rows.replaceAll(LabValueTables::visibleRows(m_tables.table(m_nbme), m_query));
    Q_EMIT rowsChanged();
}
