#include "support/fakes/fake_connectivity.h"

#include <QTimer>

FakeConnectivity::FakeConnectivity(QList<ConnectionType> types, QObject *parent)
    : ConnectivityBackend(parent)
    , m_types(std::move(types))
{
}

void FakeConnectivity::setTypes(QList<ConnectionType> types)
{
    QTimer::singleShot(0, this, [this, types] {
        m_types = types;
        Q_EMIT typesChanged(m_types);
    });
}
