#pragma once

#include "core/platform/connectivity_backend.h"

#include <QList>
#include <QObject>
#include <QPointer>

// The machine's connectivity as the whole application sees it, with the one online test that every feature uses to
// choose between the service and local data.
class Connectivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool online READ isOnline NOTIFY onlineChanged)
public:
    enum class State { Online, Offline, Unknown };

    // Without a backend the platform cannot tell: {Unknown}, which counts as online.
    explicit Connectivity(ConnectivityBackend *backend, QObject *parent = nullptr);

    // Built over the platform's backend on first use.
    static Connectivity &instance();

    // Online when some reported type is other than None; an empty list is offline, Unknown is online.
    static bool isOnline(const QList<ConnectionType> &types);

    QList<ConnectionType> types() const { return m_types; }
    bool isOnline() const { return isOnline(m_types); }
    // Unknown when the platform reports only that it cannot tell.
    State state() const;

Q_SIGNALS:
    void changed(const QList<ConnectionType> &types);
    void onlineChanged(bool online);

private:
    void update(const QList<ConnectionType> &types);

    QPointer<ConnectivityBackend> m_backend;
    QList<ConnectionType> m_types;
};
