#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// The one snack bar of the window: a short message at the bottom that hides itself after its duration (4 s unless
// the caller names another). A new message replaces the shown one and starts its duration.
class SnackbarHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")

public:
    explicit SnackbarHost(std::chrono::milliseconds duration = std::chrono::seconds(4), QObject *parent = nullptr);

    QString text() const { return m_text; }
    bool isShown() const { return m_shown; }

    // durationMs at 0 or below: the host's duration.
    Q_INVOKABLE void show(const QString &text, int durationMs = 0);
    void show(const QString &text, std::chrono::milliseconds duration) { show(text, int(duration.count())); }
    Q_INVOKABLE void hide();

Q_SIGNALS:
    void changed();

private:
    QString m_text;
    bool m_shown = false;
    std::chrono::milliseconds m_duration;
    QTimer m_timer;
};
