#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The Learn tab's segments (lectures, flashcards, library, dental).
class LearnTabController : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit LearnTabController(QObject *parent = nullptr);

    // Shows the flashcards segment of the live Learn tab; nothing when none is shown.
    static void openSegment();
};
