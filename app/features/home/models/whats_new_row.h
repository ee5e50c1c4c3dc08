#pragma once

#include <QObject>
#include <QString>

// One note of the what's-new sheet: its icon's name, title and body.
struct WhatsNewRow {
    Q_GADGET
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString body MEMBER body)
public:
    QString icon;
    QString title;
    QString body;
};
