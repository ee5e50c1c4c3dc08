#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The Home tab's "continue" tiles: the last lecture and the newest block.
class ContinueSectionController : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ContinueSectionController(QObject *parent = nullptr);

    // Reloads every continue section on screen.
    static void refresh();
};
