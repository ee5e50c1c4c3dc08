#pragma once

#include "core/ui/models/row_list_model.h"
#include "features/qbank/presentation/block_setup/block_setup_meta.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The working copies behind the block setup screen's sheets and dialogs. Each holds its own copy of the choice;
// the screen reads the result only when the sheet hands it back ("Done", "Set").

// A set of texts in the order they were ticked, with an all-row that stands for the empty set and at most one
// option that excludes all others.
class MultiSelectModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString allLabel READ allLabel CONSTANT)
    Q_PROPERTY(QStringList options READ options CONSTANT)
    Q_PROPERTY(QStringList selected READ selected NOTIFY changed)
    Q_PROPERTY(bool allChecked READ allChecked NOTIFY changed)
    QML_ELEMENT
    QML_UNCREATABLE("made by the block setup screen")

public:
    MultiSelectModel(QString title, QString allLabel, QStringList options, QStringList current,
                     QString exclusiveOption = {}, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString allLabel() const { return m_allLabel; }
    QStringList options() const { return m_options; }
    QStringList selected() const { return m_selected; }
    bool allChecked() const { return m_selected.isEmpty(); }

    Q_INVOKABLE bool isChecked(const QString &option) const { return m_selected.contains(option); }
    Q_INVOKABLE void toggle(const QString &option);
    // The all-row and "Clear All" both empty the set.
    Q_INVOKABLE void clearAll();

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    QString m_allLabel;
    QStringList m_options;
    QStringList m_selected;
    QString m_exclusive;
};

struct ChecklistRow {
    Q_GADGET
    Q_PROPERTY(qint64 subjectId MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString countText MEMBER countText)
    Q_PROPERTY(bool ticked MEMBER checked)
public:
    qint64 id = 0;
    QString name;
    QString countText;
    bool checked = false;
};

// The subjects of the bank, each ticked or not.
class SubjectChecklistModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(RowListModelBase *rows READ rows CONSTANT)
    QML_ELEMENT
    QML_UNCREATABLE("made by the block setup screen")

public:
    SubjectChecklistModel(QList<SetupSubject> subjects, QSet<qint64> selected, QObject *parent = nullptr);

    RowListModelBase *rows() { return &m_rows; }
    Q_INVOKABLE void toggle(qint64 id);
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE QVariantList selectedIds() const;
    QSet<qint64> selection() const { return m_selected; }

private:
    void rebuild();

    QList<SetupSubject> m_subjects;
    QSet<qint64> m_selected;
    RowListModel<ChecklistRow> m_rows{"subjectId"};
};

struct SystemTreeRow {
    Q_GADGET
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(qint64 systemId MEMBER systemId)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString countText MEMBER countText)
    Q_PROPERTY(int checkState MEMBER checkState)
    Q_PROPERTY(bool expanded MEMBER expanded)
    Q_PROPERTY(int indent MEMBER indent)
public:
    QString kind; // "group" (a header of a group of several systems) or "system"
    QString key;  // unique per row
    qint64 systemId = 0;
    QString label;
    QString countText;
    int checkState = 0; // Qt::CheckState
    bool expanded = false;
    int indent = 0;
};

// The systems grouped under their titles, a search over their names and the set of chosen ids.
class SystemsTreeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(RowListModelBase *rows READ rows CONSTANT)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool noMatches READ noMatches NOTIFY changed)
    QML_ELEMENT
    QML_UNCREATABLE("made by the block setup screen")

public:
    SystemsTreeModel(QList<SetupSystemGroup> groups, QSet<qint64> selected, QObject *parent = nullptr);

    RowListModelBase *rows() { return &m_rows; }
    QString query() const { return m_query; }
    void setQuery(const QString &text);
    bool allSelected() const;
    bool searching() const { return !m_query.isEmpty(); }
    bool noMatches() const { return searching() && m_rows.rowCount() == 0; }

    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void toggleGroup(const QString &group);
    Q_INVOKABLE void toggleExpanded(const QString &group);
    Q_INVOKABLE void toggleItem(qint64 id);
    Q_INVOKABLE QVariantList selectedIds() const;
    QSet<qint64> selection() const { return m_selected; }
    // Unchecked, partly or fully checked.
    Qt::CheckState groupState(const SetupSystemGroup &group) const;
    const QList<SystemTreeRow> &shownRows() const { return m_shown; }

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QList<SetupSystemGroup> m_groups;
    QList<SetupSystem> m_all;
    QSet<qint64> m_selected;
    QSet<QString> m_expanded;
    QString m_query;
    QList<SystemTreeRow> m_shown;
    RowListModel<SystemTreeRow> m_rows{"key"};
};

// The number of questions: a slider when the maximum is above 1 and a digits-only field.
class NumQuestionsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int maximum READ maximum CONSTANT)
    Q_PROPERTY(bool showsSlider READ showsSlider CONSTANT)
    Q_PROPERTY(int value READ value NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString suffix READ suffix CONSTANT)
    QML_ELEMENT
    QML_UNCREATABLE("made by the block setup screen")

public:
    NumQuestionsModel(int current, int maximum, QObject *parent = nullptr);

    int maximum() const { return m_max; }
    bool showsSlider() const { return m_max > 1; }
    int value() const { return m_value; }
    QString text() const { return m_text; }
    QString error() const { return m_error; }
    QString hint() const;
    QString suffix() const;

    Q_INVOKABLE void setSliderValue(double value);
    Q_INVOKABLE void setText(const QString &text);
    // The number to apply, or -1 with the error shown.
    Q_INVOKABLE int apply();

Q_SIGNALS:
    void changed();

private:
    std::optional<int> valid(const QString &text) const;

    int m_max = 1;
    int m_value = 1;
    QString m_text;
    QString m_error;
};

struct PresetChip {
    Q_GADGET
    Q_PROPERTY(double seconds MEMBER seconds)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(bool selected MEMBER selected)
public:
    double seconds = 0;
    QString label;
    bool selected = false;
};

// The time per question of a timed block, 15 to 300 seconds in steps of 0.5 s.
class TimePerQuestionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(QString valueText READ valueText NOTIFY changed)
    Q_PROPERTY(bool canDecrease READ canDecrease NOTIFY changed)
    Q_PROPERTY(bool canIncrease READ canIncrease NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(RowListModelBase *chips READ chips CONSTANT)
    QML_ELEMENT
    QML_UNCREATABLE("made by the block setup screen")

public:
    static constexpr double kMin = 15.0;
    static constexpr double kMax = 300.0;

    TimePerQuestionModel(double current, qint64 numQuestions, QObject *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QString valueText() const;
    bool canDecrease() const { return m_value > kMin; }
    bool canIncrease() const { return m_value < kMax; }
    QString totalText() const;
    RowListModelBase *chips() { return &m_chips; }
    const QList<PresetChip> &chipRows() const { return m_chipRows; }

    Q_INVOKABLE void nudge(int direction);

Q_SIGNALS:
    void changed();

private:
    void rebuildChips();

    double m_value = 90.0;
    qint64 m_numQuestions = 0;
    QList<PresetChip> m_chipRows;
    RowListModel<PresetChip> m_chips{"label"};
};

class QQmlEngine;
class QQuickItem;

// Creates every sheet and dialog of the block setup screen once with a small working copy, under parent, and
// adds a line per one that could not be created (the self-test).
void previewBlockSetupSheets(QQmlEngine &engine, QQuickItem *parent, QStringList *failures);
