#pragma once

#include <QMetaType>
#include <QString>

// One visible row of the lab values sheet, in the order the list shows them: the group it belongs to and where it
// stands among the group's visible rows, so that the list draws the group's title and column header above its first
// row, the outline's corners and a gap after its last, and the shading, without any rule of its own.
struct LabValueRow {
    Q_GADGET
    Q_PROPERTY(QString group MEMBER group)
    Q_PROPERTY(QString test MEMBER test)
    Q_PROPERTY(QString reference MEMBER reference)
    Q_PROPERTY(QString si MEMBER si)
    Q_PROPERTY(int position MEMBER position)
    Q_PROPERTY(bool firstOfGroup MEMBER firstOfGroup)
    Q_PROPERTY(bool lastOfGroup MEMBER lastOfGroup)
    Q_PROPERTY(bool shaded MEMBER shaded)

public:
    QString group;
    // The three cells: test name (a leading two spaces mark a continuation row, shown as they are), conventional
    // reference range, SI range.
    QString test;
    QString reference;
    QString si;
    // From 0 among the group's visible rows: the shading restarts with every search.
    int position = 0;
    bool firstOfGroup = false;
    bool lastOfGroup = false;
    // The second, fourth, ... visible row of its group has the tinted background.
    bool shaded = false;

    friend bool operator==(const LabValueRow &, const LabValueRow &) = default;
};
Q_DECLARE_METATYPE(LabValueRow)
