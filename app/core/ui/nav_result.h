#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

// The outcome of a pushed screen, a dialog or a sheet: completes once, with an answer or with "no answer" (a screen
// removed by a replacement, a dialog closed by a click outside or by the stack being replaced).
class NavResult : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool done READ isDone NOTIFY completed)
    Q_PROPERTY(bool hasAnswer READ hasAnswer NOTIFY completed)
    Q_PROPERTY(QVariant answer READ answerOrNull NOTIFY completed)
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator and the dialog host")

public:
    explicit NavResult(QObject *parent = nullptr);

    bool isDone() const { return m_done; }
    bool hasAnswer() const { return m_answer.has_value(); }
    const std::optional<QVariant> &answer() const { return m_answer; }
    QVariant answerOrNull() const { return m_answer.value_or(QVariant()); }

    // The first call wins; later calls are ignored.
    void complete(std::optional<QVariant> answer);

    // Completes with the answer; at once when it is already known. The holder keeps the object alive until it has
    // completed (the navigator and the dialog host complete every result before they let it go).
    static QCoro::Task<std::optional<QVariant>> wait(QPointer<NavResult> result);

Q_SIGNALS:
    void completed();

private:
    bool m_done = false;
    std::optional<QVariant> m_answer;
};
