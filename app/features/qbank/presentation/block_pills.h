#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// A rounded label under a block: what the block was built from. An active pill (items not empty) opens a dialog
// titled `dialogTitle` listing its items.
struct BlockFilterPill {
    Q_GADGET
    Q_PROPERTY(QString iconName MEMBER icon CONSTANT)
    Q_PROPERTY(QString caption MEMBER caption CONSTANT)
    Q_PROPERTY(QStringList items MEMBER items CONSTANT)
    Q_PROPERTY(QString dialogTitle MEMBER dialogTitle CONSTANT)
    Q_PROPERTY(bool active READ active CONSTANT)
public:
    QString icon;
    QString caption;
    QStringList items;
    QString dialogTitle;

    bool active() const { return !items.isEmpty(); }
    bool operator==(const BlockFilterPill &) const = default;
};
Q_DECLARE_METATYPE(BlockFilterPill)

namespace block_pills {
// The parts of a ", "-joined filter text, trimmed, empty ones dropped.
QStringList parts(const QString &text);
// No part: ""; one or two: the parts joined by ", "; three or more: "<n> <noun>" ("3 Subjects").
QString compactLabel(const QString &text, const QString &noun);
// The question-id pill of a typed id text (split at runs of commas and white space): "#12, #15" up to three ids,
// "12 QIDs" beyond.
BlockFilterPill qidPill(const QString &qids);
// The question-id pill alone when `qids` is not blank, else the subjects pill and the systems pill.
QList<BlockFilterPill> pillsFor(const QString &subjects, const QString &systems, const QString &qids);
} // namespace block_pills
