#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The controller of one quiz route: each route makes its own, so nothing carries over from one quiz to the next.
class QuizController : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit QuizController(QObject *parent = nullptr);
};
