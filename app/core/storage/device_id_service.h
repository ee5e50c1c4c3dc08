#pragma once

#include "core/platform/secure_store_backend.h"
#include "core/util/async_mutex.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class SecureStore;

// A stable random identifier of this installation, kept under "device_id" and sent when signing in.
class DeviceIdService {
public:
    static constexpr char kStoreKey[] = "device_id";

    static DeviceIdService &instance();
    explicit DeviceIdService(SecureStore &store);

    // The memoised id; otherwise the stored non-empty "device_id"; otherwise a new lower-case v4 UUID, written and
    // memoised. A read or write error is passed on (as an error result) and nothing is memoised. Overlapping first
    // calls share one read, so they never make two ids.
    QCoro::Task<SecureStoreRead> get();

private:
    SecureStore &m_store;
    std::optional<QString> m_id;
    AsyncMutex m_mutex;
};
