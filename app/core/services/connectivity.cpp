/*
 * Holds the latest list of connection types from the platform and derives the online answer and
 * the three-way state from it. The backend fills the list at construction and then drives update
 * through its signal.
 */
#include "core/services/connectivity.h"

#include "core/platform/platform_services.h"

#include <algorithm>

Connectivity::Connectivity(ConnectivityBackend *backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_types(backend ? backend->currentTypes() : QList<ConnectionType>{ConnectionType::Unknown})
{
    if (backend)
        connect(backend, &ConnectivityBackend::typesChanged, this, &Connectivity::update);
}

Connectivity &Connectivity::instance()
{
    static Connectivity connectivity(PlatformServices::instance().connectivity());
    return connectivity;
}

bool Connectivity::isOnline(const QList<ConnectionType> &types)
{
    return std::any_of(types.cbegin(), types.cend(), [](ConnectionType t) { return t != ConnectionType::None; });
}

Connectivity::State Connectivity::state() const
{
    if (!isOnline())
        return State::Offline;
    // At least one entry is not None here, so None entries are passed over: {None, Unknown} is
    // Unknown, while one known type makes it Online.
    const bool onlyUnknown = std::all_of(m_types.cbegin(), m_types.cend(), [](ConnectionType t) {
        return t == ConnectionType::Unknown || t == ConnectionType::None;
    });
    return onlyUnknown ? State::Unknown : State::Online;
}

void Connectivity::update(const QList<ConnectionType> &types)
{
    // The comparison heeds order, so the same types in another order count as a change.
    if (types == m_types)
        return;
    // Taken before m_types is replaced, as the old answer cannot be derived afterwards.
    const bool wasOnline = isOnline();
    m_types = types;
    Q_EMIT changed(m_types);
    if (wasOnline != isOnline())
        Q_EMIT onlineChanged(isOnline());
}
