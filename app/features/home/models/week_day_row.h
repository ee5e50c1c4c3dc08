#pragma once

#include <QMetaType>
#include <QString>

// One column of the Home tab's week grid: a day of the last seven, oldest first.
struct WeekDayRow {
    Q_GADGET
    Q_PROPERTY(QString day MEMBER day)
    Q_PROPERTY(QString weekday MEMBER weekday)
    Q_PROPERTY(qint64 count MEMBER count)
    Q_PROPERTY(QString countText MEMBER countText)
    Q_PROPERTY(bool smallText MEMBER smallText)
    Q_PROPERTY(bool whiteText MEMBER whiteText)
    Q_PROPERTY(double fill MEMBER fill)
    Q_PROPERTY(bool today MEMBER today)
    Q_PROPERTY(int border MEMBER border)
    Q_PROPERTY(bool todayDot MEMBER todayDot)
    Q_PROPERTY(bool activeDot MEMBER activeDot)
public:
    enum Border { noBorder = 0, themeBorder = 1, accentBorder = 2 };

    QString day;     // "2024-03-05"
    QString weekday; // "Mon" .. "Sun"
    qint64 count = 0;
    QString countText; // "" for 0, the number up to 99, "99+" from 100
    bool smallText = false;
    bool whiteText = false; // from 40 on
    double fill = 0.0;      // the accent's opacity in the cell: 0, 0.25, 0.55, 0.82 or 1
    bool today = false;
    int border = noBorder;
    bool todayDot = false;  // today without activity
    bool activeDot = false; // the dot under the cell, from 1 on

    bool operator==(const WeekDayRow &) const = default;
};
Q_DECLARE_METATYPE(WeekDayRow)
