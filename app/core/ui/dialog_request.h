#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// One modal popup: an alert with buttons, a bottom sheet or a centred dialog with its own content, or a progress
// dialog.
struct DialogRequest {
    enum class Kind { Alert, Sheet, Progress, Dialog };
    Kind kind = Kind::Alert;
    QString title;
    QString text;
    QStringList buttons;
    // A click outside or Escape closes it with no answer; false where the screen must get a button press.
    bool dismissible = true;
    // The button drawn in the accent colour (-1: none).
    int accentButton = -1;
    // The accent button is a destructive action (drawn in red instead of the accent colour).
    bool destructiveAccent = false;
    QUrl content;           // sheets and dialogs: the component shown inside
    QVariantMap properties; // sheets and dialogs: its initial properties
};
