#include "core/state/async_state_object.h"

AsyncStateObject::AsyncStateObject(QObject *parent)
    : QObject(parent)
{
}

void AsyncStateObject::publishValues(bool loading, const std::optional<QString> &error, const QVariant &data)
{
    // QVariant reports custom types without an equality operator as different, so an unclear case notifies rather
    // than leaving the screen stale.
    if (loading == m_loading && error == m_error && data == m_data)
        return;
    m_loading = loading;
    m_error = error;
    m_data = data;
    Q_EMIT stateChanged();
}
