#pragma once

#include "core/state/keyed_state.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// One observable state per key: the download state of each bank, of each lecture. Whoever does the work publishes
// a key's new value; every button, tab and row that shows the key reads the same KeyedState and follows it.
//
// - A key's object is made on its first read (state()), with the last value published for the key, and is kept as
//   long as this object: a binding never holds a state that is later dropped, and the keys are bounded by what the
//   catalogue holds.
// - A publish lands on the next event-loop turn, from any thread: the publishes of one turn land together and, of
//   several to one key, only the last one, so a progress loop does not redraw the screen per step.
// - Values are gadgets (QML reads their properties: `state.value.phase`); publish<T> and current<T> are the typed
//   forms.
class KeyedStates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the service whose states it holds")

public:
    explicit KeyedStates(QObject *parent = nullptr);

    KeyedState *state(const QString &key);
    // From QML: a text or a number (a lecture id) as the key.
    Q_INVOKABLE KeyedState *state(const QVariant &key);

    void publish(const QString &key, const QVariant &value);
    template<typename T> void publish(const QString &key, const T &value) { publish(key, QVariant::fromValue(value)); }

    // The value that has landed for the key (what the screens show), or an invalid one.
    QVariant value(const QString &key) const { return m_values.value(key); }
    template<typename T> std::optional<T> current(const QString &key) const
    {
        const QVariant v = value(key);
        if (!v.isValid() || !v.canConvert<T>())
            return std::nullopt;
        return v.value<T>();
    }

Q_SIGNALS:
    // A key's value has landed (after its KeyedState changed, when it has one).
    void landed(const QString &key);

private:
    void land();

    QHash<QString, QVariant> m_values;
    QHash<QString, KeyedState *> m_states;
    QHash<QString, QVariant> m_pending;
    bool m_landQueued = false;
};
