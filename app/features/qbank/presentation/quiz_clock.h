#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// The quiz clock: one tick a second while it runs. Tests give the player a clock that they tick by hand.
class QuizClock : public QObject {
    Q_OBJECT

public:
    explicit QuizClock(std::chrono::milliseconds interval = std::chrono::seconds(1), QObject *parent = nullptr);

    virtual void start();
    virtual void stop();
    virtual bool isRunning() const;

Q_SIGNALS:
    void ticked();

private:
    QTimer m_timer;
};
