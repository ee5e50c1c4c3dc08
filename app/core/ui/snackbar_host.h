#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// The one snack bar of the window: a short message at the bottom that hides itself after its duration (4 s).
// A new message replaces the shown one and starts the duration again.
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

    Q_INVOKABLE void show(const QString &text);
    // A message that stays longer (or shorter) than the host's duration.
    void show(const QString &text, std::chrono::milliseconds duration);
    Q_INVOKABLE void hide();
    // How long the message shown stays.
    std::chrono::milliseconds shownFor() const { return m_shownFor; }

Q_SIGNALS:
    void changed();

private:
    QString m_text;
    bool m_shown = false;
    std::chrono::milliseconds m_duration;
    std::chrono::milliseconds m_shownFor{0};
    QTimer m_timer;
};
