#pragma once

#include "core/platform/secure_store_backend.h"

#include <QHash>
#include <QString>

// A secure store that answers at once from memory: benchmarks measure the database, not the keychain.
class MemorySecureStore final : public SecureStoreBackend {
public:
    QCoro::Task<SecureStoreRead> read(QString key) override
    {
        const auto it = m_values.constFind(key);
        co_return it == m_values.cend() ? SecureStoreRead::absent() : SecureStoreRead::value(*it);
    }
    QCoro::Task<SecureStoreWrite> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return SecureStoreWrite::success();
    }
    QCoro::Task<SecureStoreWrite> remove(QString key) override
    {
        m_values.remove(key);
        co_return SecureStoreWrite::success();
    }

private:
    QHash<QString, QString> m_values;
};
