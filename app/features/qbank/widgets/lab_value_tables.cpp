/*
 * Turns the bundled JSON text into two lists of groups and picks from such a list the rows that a
 * search leaves. builtIn reads the data file once and hands its bytes to parse, which checks them
 * from cell up to table through textIn, groupIn and tableIn, a failure passing upward as an empty
 * optional. visibleRows works only on the list and query it is given, so the query has to go
 * through normalizedQuery first.
 */
#include "features/qbank/widgets/lab_value_tables.h"

#include <QFile>

#include <optional>

#include "core/util/json_read.h"
#include "core/util/log.h"

namespace {
using JsonRead::Json;

// A cell or a title: only a text is one (JsonRead::text would read a number or null as one too).
std::optional<QString> textIn(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return JsonRead::text(value);
}

// A group as the file holds it: {"title": "...", "rows": [["test", "conventional", "SI"], ...]}. Anything else,
// a row of another length included, gives none: the tables are shown whole or not at all.
std::optional<LabGroup> groupIn(const Json &value)
{
    const std::optional<QString> title = textIn(JsonRead::at(value, "title"));
    const Json &rows = JsonRead::at(value, "rows");
    if (!title || !rows.is_array())
        return std::nullopt;
    LabGroup group{*title, {}};
    for (const Json &row : rows) {
        if (!row.is_array() || row.size() != 3)
            return std::nullopt;
        std::array<QString, 3> cells;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::optional<QString> cell = textIn(row[i]);
            if (!cell)
                return std::nullopt;
            cells[i] = *cell;
        }
        group.rows.append(cells);
    }
    return group;
}

// A table's groups, then the closing group that ends both tables.
std::optional<QList<LabGroup>> tableIn(const Json &value, const LabGroup &closing)
{
    if (!value.is_array())
        return std::nullopt;
    QList<LabGroup> table;
    for (const Json &item : value) {
        std::optional<LabGroup> group = groupIn(item);
        if (!group)
            return std::nullopt;
        table.append(std::move(*group));
    }
    // Added even after an empty array, so a table that was accepted has at least one group.
    table.append(closing);
    return table;
}

// The query must be lower-cased already, since only the cells are lowered here: "na" finds "Na+",
// "NA" finds nothing.
bool matches(const std::array<QString, 3> &cells, const QString &query)
{
    for (const QString &cell : cells) {
        if (cell.toLower().contains(query))
            return true;
    }
    return false;
}
} // namespace

const LabValueTables &LabValueTables::builtIn()
{
    // Initialised once, even when threads race for it, and kept for the rest of the run: after a
    // failed read the tables stay empty without another try.
    static const LabValueTables tables = [] {
        QFile file(QString::fromLatin1(kDataFile));
        if (!file.open(QIODevice::ReadOnly)) {
            logLine("LAB", QStringLiteral("the lab values could not be read: ") + file.errorString());
            return LabValueTables();
        }
        LabValueTables parsed = parse(file.readAll());
        // An accepted table holds at least the closing group, so empty tables here mean that parse
        // turned the text down.
        if (parsed.isEmpty())
            logLine("LAB", QStringLiteral("the lab values file is not in its format"));
        return parsed;
    }();
    return tables;
}

LabValueTables LabValueTables::parse(const QByteArray &json)
{
    const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
    const Json &tables = JsonRead::at(root, "tables");
    const std::optional<LabGroup> closing = groupIn(JsonRead::at(root, "closing_group"));
    if (!closing)
        return {};
    std::optional<QList<LabGroup>> nbme = tableIn(JsonRead::at(tables, "nbme"), *closing);
    std::optional<QList<LabGroup>> normal = tableIn(JsonRead::at(tables, "normal"), *closing);
    if (!nbme || !normal)
        return {};
    LabValueTables parsed;
    parsed.m_nbme = std::move(*nbme);
    parsed.m_normal = std::move(*normal);
    // The note is optional: without it the tables still count as read.
    parsed.m_source = textIn(JsonRead::at(root, "source")).value_or(QString());
    return parsed;
}

bool LabValueTables::isNbmeKey(const QString &bankKey)
{
    return bankKey.toUpper().startsWith(QLatin1String("NBME"));
}

QString LabValueTables::normalizedQuery(const QString &text)
{
    return text.toLower().trimmed();
}

QList<LabValueRow> LabValueTables::visibleRows(const QList<LabGroup> &table, const QString &query)
{
    QList<LabValueRow> out;
    for (const LabGroup &group : table) {
        // Index in out of the group's first row. With 5 rows already out and 3 hits, first is 5,
        // the positions run 0, 1, 2 and only position 1 is shaded.
        const qsizetype first = out.size();
        for (const std::array<QString, 3> &cells : group.rows) {
            if (!query.isEmpty() && !matches(cells, query))
                continue;
            LabValueRow row;
            row.group = group.title;
            row.test = cells[0];
            row.reference = cells[1];
            row.si = cells[2];
            row.position = int(out.size() - first);
            row.shaded = row.position % 2 == 1;
            out.append(std::move(row));
        }
        // Done after the loop, as only then is the last visible row known; a lone row gets both
        // flags. Without a hit, out[first] would lie past the end.
        if (out.size() > first) {
            out[first].firstOfGroup = true;
            out.last().lastOfGroup = true;
        }
    }
    return out;
}
