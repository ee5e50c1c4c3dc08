/*
 * Implements the working copies that the setup sheets edit: option lists, the subject checklist,
 * the systems tree, the question count and the time per question. Each model takes its starting
 * values in the constructor and changes only its own copy, so a sheet can be dropped without
 * touching the screen's choices. The list models treat their set of selected ids as the truth and
 * build all rows anew from it after a change. The caller reads the outcome at the end, through
 * selectedIds() or apply() for instance. A preview function at the end fills each sheet with
 * sample data.
 */
#include "features/qbank/presentation/block_setup/block_setup_sheets.h"

#include "core/ui/component_preview.h"

#include "features/qbank/domain/block_setup_text.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

namespace {
QString countText(qint64 count)
{
    return QString::number(count) + QStringLiteral(" Qs");
}

// A QSet has no defined iteration order, so the ids are sorted to give the same list for the same
// selection: {7, 3, 5} comes out as 3, 5, 7.
QVariantList idList(const QSet<qint64> &ids)
{
    QList<qint64> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    QVariantList list;
    for (qint64 id : sorted)
        list.append(id);
    return list;
}
} // namespace

// ---- multi-select

MultiSelectModel::MultiSelectModel(QString title, QString allLabel, QStringList options, QStringList current,
                                   QString exclusiveOption, QObject *parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_allLabel(std::move(allLabel))
    , m_options(std::move(options))
    , m_selected(std::move(current))
    , m_exclusive(std::move(exclusiveOption))
{
}

// The exclusive option and the others push each other out. With A and B selected, toggling the
// exclusive option leaves it alone in the list; toggling A then leaves only A. Unselecting brings
// nothing back, and the list keeps the order of selection, not that of m_options.
void MultiSelectModel::toggle(const QString &option)
{
    if (m_selected.contains(option)) {
        m_selected.removeAll(option);
    } else {
        // An empty exclusive option means the list has none, and options then combine freely.
        if (!m_exclusive.isEmpty()) {
            if (option == m_exclusive)
                m_selected.clear();
            else
                m_selected.removeAll(m_exclusive);
        }
        m_selected.append(option);
    }
    Q_EMIT changed();
}

void MultiSelectModel::clearAll()
{
    m_selected.clear();
    Q_EMIT changed();
}

// ---- subjects

SubjectChecklistModel::SubjectChecklistModel(QList<SetupSubject> subjects, QSet<qint64> selected, QObject *parent)
    : QObject(parent)
    , m_subjects(std::move(subjects))
    , m_selected(std::move(selected))
{
    rebuild();
}

void SubjectChecklistModel::toggle(qint64 id)
{
    // remove() returns false when the id was not in the set, so one call both unselects and tells
    // whether to select instead.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    rebuild();
}

void SubjectChecklistModel::clearAll()
{
    m_selected.clear();
    rebuild();
}

QVariantList SubjectChecklistModel::selectedIds() const
{
    return idList(m_selected);
}

// Rows hold a copied check state, so every change to m_selected has to be followed by this call or
// the list shows old ticks.
void SubjectChecklistModel::rebuild()
{
    QList<ChecklistRow> rows;
    for (const SetupSubject &subject : m_subjects)
        rows.append({subject.id, subject.name, countText(subject.count), m_selected.contains(subject.id)});
    m_rows.replaceAll(std::move(rows));
}

// ---- systems tree

SystemsTreeModel::SystemsTreeModel(QList<SetupSystemGroup> groups, QSet<qint64> selected, QObject *parent)
    : QObject(parent)
    , m_groups(std::move(groups))
    , m_selected(std::move(selected))
{
    // The flat list in group order serves the search, allSelected() and toggleAll().
    for (const SetupSystemGroup &group : m_groups)
        m_all.append(group.items);
    rebuild();
}

void SystemsTreeModel::setQuery(const QString &text)
{
    // Lowering the text before comparing means that going from "Ren" to "ren" rebuilds nothing.
    // Spaces are not trimmed, so a lone space is a real query.
    const QString query = text.toLower();
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

// Compares sizes only, which holds as long as m_selected contains just ids from m_all and no
// system is listed in two groups. With no systems at all it returns true.
bool SystemsTreeModel::allSelected() const
{
    return m_selected.size() == m_all.size();
}

void SystemsTreeModel::toggleAll()
{
    // Has to be read before the set is cleared, otherwise a full selection would be selected again
    // instead of being emptied.
    const bool all = allSelected();
    m_selected.clear();
    if (!all) {
        for (const SetupSystem &system : m_all)
            m_selected.insert(system.id);
    }
    rebuild();
}

void SystemsTreeModel::toggleGroup(const QString &title)
{
    for (const SetupSystemGroup &group : m_groups) {
        if (group.group != title)
            continue;
        // The state is taken once before the loop changes the set. A partly checked group becomes
        // fully selected; only a fully checked one is emptied.
        const bool all = groupState(group) == Qt::Checked;
        for (const SetupSystem &system : group.items) {
            if (all)
                m_selected.remove(system.id);
            else
                m_selected.insert(system.id);
        }
    }
    rebuild();
}

// Expansion is stored by group title and survives a search, so clearing the query shows the same
// groups open as before.
void SystemsTreeModel::toggleExpanded(const QString &group)
{
    if (!m_expanded.remove(group))
        m_expanded.insert(group);
    rebuild();
}

void SystemsTreeModel::toggleItem(qint64 id)
{
    if (!m_selected.remove(id))
        m_selected.insert(id);
    rebuild();
}

QVariantList SystemsTreeModel::selectedIds() const
{
    return idList(m_selected);
}

Qt::CheckState SystemsTreeModel::groupState(const SetupSystemGroup &group) const
{
    qsizetype chosen = 0;
    for (const SetupSystem &system : group.items)
        chosen += m_selected.contains(system.id) ? 1 : 0;
    // Testing for zero first makes an empty group unchecked; the comparison below would call 0 of
    // 0 checked.
    if (chosen == 0)
        return Qt::Unchecked;
    return chosen == group.items.size() ? Qt::Checked : Qt::PartiallyChecked;
}

// Builds either a flat result list or the tree, depending on whether there is a query.
void SystemsTreeModel::rebuild()
{
    QList<SystemTreeRow> rows;
    const auto systemRow = [this](const SetupSystem &system, const QString &label, int indent, const QString &under) {
        SystemTreeRow row;
        row.kind = QStringLiteral("system");
        // The group title is part of the key, as in "Renal/3"; search rows have no group and get
        // "/3".
        row.key = under + u'/' + QString::number(system.id);
        row.systemId = system.id;
        row.label = label;
        row.countText = countText(system.count);
        row.checkState = m_selected.contains(system.id) ? Qt::Checked : Qt::Unchecked;
        row.indent = indent;
        return row;
    };
    // A search ignores groups and expansion and matches any part of the full name, whatever its
    // case.
    if (!m_query.isEmpty()) {
        for (const SetupSystem &system : m_all) {
            if (system.name.toLower().contains(m_query))
                rows.append(systemRow(system, system.name, 0, QString()));
        }
    } else {
        for (const SetupSystemGroup &group : m_groups) {
            // A group of one gets no header: its system stands at the top level under its full
            // name, so there is nothing to expand.
            if (group.items.size() == 1) {
                rows.append(systemRow(group.items.first(), group.items.first().name, 0, group.group));
                continue;
            }
            if (group.items.isEmpty())
                continue;
            SystemTreeRow header;
            header.kind = QStringLiteral("group");
            // The prefix keeps header keys apart from the keys of system rows.
            header.key = QStringLiteral("group:") + group.group;
            header.label = group.group;
            header.countText = countText(group.total);
            header.checkState = groupState(group);
            header.expanded = m_expanded.contains(group.group);
            rows.append(header);
            if (!header.expanded)
                continue;
            for (const SetupSystem &system : group.items)
                rows.append(systemRow(system, BlockSetupText::childLabel(system.name, group.group), 20, group.group));
        }
    }
    // The copy has to be made before the next line moves the rows away. The signal comes last, so
    // that its listeners find both lists up to date.
    m_shown = rows;
    m_rows.replaceAll(std::move(rows));
    Q_EMIT changed();
}

// ---- number of questions

NumQuestionsModel::NumQuestionsModel(int current, int maximum, QObject *parent)
    : QObject(parent)
    , m_max(std::max(1, maximum))
    , m_value(current)
    , m_text(QString::number(current))
{
}

QString NumQuestionsModel::hint() const
{
    return QStringLiteral("1 – ") + QString::number(m_max);
}

QString NumQuestionsModel::suffix() const
{
    return QStringLiteral("/ ") + QString::number(m_max);
}

// Accepts only the digits 0 to 9 after trimming, so "+5", "-3" and "4.0" fail although "007" gives
// 7. A number too large for int fails in toInt().
std::optional<int> NumQuestionsModel::valid(const QString &text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() ||
        !std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok || value < 1 || value > m_max)
        return std::nullopt;
    return value;
}

void NumQuestionsModel::setSliderValue(double value)
{
    // The constructor keeps m_max at 1 or more, which std::clamp needs for its bounds to be in
    // order. A value of 39.5 rounds to 40, and 0.2 rounds to 0 and is raised to 1.
    m_value = std::clamp(int(std::lround(value)), 1, m_max);
    m_text = QString::number(m_value);
    m_error.clear();
    Q_EMIT changed();
}

// Keeps the typed text even when it is invalid, so the user can go on editing. With a maximum of
// 120 and a value of 40, typing "500" leaves the value at 40, and no error is set before apply().
void NumQuestionsModel::setText(const QString &text)
{
    m_text = text;
    if (const std::optional<int> value = valid(text)) {
        m_value = *value;
        m_error.clear();
    }
    Q_EMIT changed();
}

// Judges the text and not m_value, so an invalid entry is not silently replaced by the last good
// number. Valid results start at 1, which leaves -1 free to mean failure.
int NumQuestionsModel::apply()
{
    if (const std::optional<int> value = valid(m_text))
        return *value;
    m_error = QStringLiteral("Enter a number between 1 and ") + QString::number(m_max);
    Q_EMIT changed();
    return -1;
}

// ---- time per question

TimePerQuestionModel::TimePerQuestionModel(double current, qint64 numQuestions, QObject *parent)
    : QObject(parent)
    , m_value(std::clamp(current, kMin, kMax))
    , m_numQuestions(numQuestions)
{
    rebuildChips();
}

void TimePerQuestionModel::setValue(double value)
{
    const double clamped = std::clamp(value, kMin, kMax);
    // Stops here when nothing changes, for example on a nudge beyond the limit, so the chips are
    // not rebuilt and no signal is sent.
    if (clamped == m_value)
        return;
    m_value = clamped;
    rebuildChips();
    Q_EMIT changed();
}

QString TimePerQuestionModel::valueText() const
{
    return BlockSetupText::fmtSeconds(m_value);
}

QString TimePerQuestionModel::totalText() const
{
    // For 90 seconds and 40 questions, 3600 seconds go to the formatter.
    return QStringLiteral("Total block time: ") + BlockSetupText::fmtDuration(m_value * double(m_numQuestions)) +
           QStringLiteral(" for ") + QString::number(m_numQuestions) + QStringLiteral(" questions");
}

void TimePerQuestionModel::nudge(int direction)
{
    // Only the sign counts: a negative direction takes half a second off, zero or a positive one
    // adds it. setValue() keeps the result within the limits.
    setValue(m_value + (direction < 0 ? -0.5 : 0.5));
}

void TimePerQuestionModel::rebuildChips()
{
    static constexpr double kPresets[] = {45, 60, 75, 90, 105, 120, 150};
    m_chipRows.clear();
    // A chip is marked when it lies within 0.01 of the value, which avoids an exact comparison of
    // doubles. At 90 the chip for 90 is marked, at 90.5 none is.
    for (double seconds : kPresets)
        m_chipRows.append({seconds, BlockSetupText::fmtSeconds(seconds), std::abs(seconds - m_value) < 0.01});
    m_chips.replaceAll(m_chipRows);
}

void previewBlockSetupSheets(QQmlEngine &engine, QQuickItem *parent, QStringList *failures)
{
    // The samples cover both shapes of the tree: a group with two systems, which gets a header,
    // and a group of one, which does not. Selecting only id 1 below leaves the first group partly
    // checked.
    const QList<SetupSystemGroup> groups{
        {QStringLiteral("Cardiovascular"),
         {{1, QStringLiteral("Cardiovascular (Heart)"), 5}, {2, QStringLiteral("Cardiovascular (Vessels)"), 4}},
         9},
        {QStringLiteral("Renal"), {{3, QStringLiteral("Renal"), 7}}, 7}};
    MultiSelectModel difficulty(QStringLiteral("Difficulty"), QStringLiteral("All"),
                                {QStringLiteral("Easy"), QStringLiteral("Medium"), QStringLiteral("Hard")}, {});
    MultiSelectModel mode(QStringLiteral("Test Mode"), QString(), {QStringLiteral("Tutor"), QStringLiteral("Timed")},
                          {QStringLiteral("Tutor")});
    SubjectChecklistModel subjects({{1, QStringLiteral("Anatomy"), 12}}, {});
    SystemsTreeModel systems(groups, {1});
    NumQuestionsModel number(40, 120);
    TimePerQuestionModel time(90, 40);
    // The models live on the stack and are passed on as plain pointers, so they have to stay in
    // scope until the loop is done. Each name must match its QML file, since the URL is built from
    // it.
    const QList<std::pair<const char *, QObject *>> sheets{
        {"MultiSelectSheet", &difficulty},
        {"ModeSheet", &mode},
        {"SubjectSheet", &subjects},
        {"SystemsTreeSheet", &systems},
        {"NumQuestionsDialog", &number},
        {"TimePerQuestionDialog", &time},
        {"QidSheet", nullptr},
    };
    for (const auto &[name, model] : sheets) {
        const QUrl url(QStringLiteral("qrc:/Torvane/features/qbank/screens/block_setup/") + QLatin1String(name) +
                       QStringLiteral(".qml"));
        QVariantMap properties;
        // A sheet without a model gets no model property at all, rather than a null one.
        if (model)
            properties.insert(QStringLiteral("model"), QVariant::fromValue(model));
        previewComponent(engine, QLatin1String(name), url, properties, parent, QSizeF(parent->width(), 0), failures);
    }
}
