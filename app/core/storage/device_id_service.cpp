#include "core/storage/device_id_service.h"

#include "core/storage/secure_store.h"
#include "core/util/log.h"

#include <QUuid>

DeviceIdService &DeviceIdService::instance()
{
    static DeviceIdService service(SecureStore::instance());
    return service;
}

DeviceIdService::DeviceIdService(SecureStore &store)
    : m_store(store)
{
}

QCoro::Task<SecureStoreRead> DeviceIdService::get()
{
    if (m_id)
        co_return SecureStoreRead::value(*m_id);

    const AsyncMutex::Guard guard = co_await m_mutex.lock();
    if (m_id)
        co_return SecureStoreRead::value(*m_id);

    const QString key = QString::fromLatin1(kStoreKey);
    const SecureStoreRead stored = co_await m_store.read(key);
    if (stored.isError()) {
        logLine("DEVICE", QStringLiteral("device id read failed: ") + stored.error().message);
        co_return stored;
    }
    if (stored.hasValue() && !stored.text().isEmpty()) {
        m_id = stored.text();
        co_return stored;
    }

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const SecureStoreWrite written = co_await m_store.write(key, id);
    if (!written.ok()) {
        logLine("DEVICE", QStringLiteral("device id write failed: ") + written.error->message);
        co_return SecureStoreRead::failure(*written.error);
    }
    m_id = id;
    co_return SecureStoreRead::value(id);
}
