#pragma once

#include "core/platform/secure_store_backend.h"
#include "core/util/async_mutex.h"

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// The one keychain-backed store of text values (preferences, credentials, keys). Every key lives under the service
// name "com.halvetic.halvetic". A failed read or write is passed to the caller as an error, never as absent.
class SecureStore {
public:
    static constexpr char kServiceName[] = "com.halvetic.halvetic";

    // The store over the installed platform backend (PlatformServices).
    static SecureStore &instance();

    explicit SecureStore(SecureStoreBackend &backend);

    QCoro::Task<SecureStoreRead> read(QString key);
    QCoro::Task<SecureStoreWrite> write(QString key, QString value);
    QCoro::Task<SecureStoreWrite> remove(QString key);

    // The key rule of every owner of an encryption key. The stored text is returned when present and accepted by
    // isValid. A new key is made (makeKey), written and read back only when the store says "not found" and
    // encryptedDataExists() is false; "not found" while such data exists gives a KeyWithheld error (a locked keyring
    // reads as "not found") and writes nothing; any read or write error is passed on. A present text that isValid
    // rejects (or an empty text) gives an Other error unless replaceInvalid is set: then a new key replaces it even
    // when data exists, since nothing can have been encrypted under a text that is not a key. Overlapping calls for
    // one name run one after the other, so a first start makes one key and the later calls read it back.
    struct KeyRequest {
        QString name{};
        std::function<bool()> encryptedDataExists{};
        std::function<QString()> makeKey{};
        std::function<bool(const QString &)> isValid{}; // optional; empty accepts every non-empty text
        bool replaceInvalid = false;
    };
    QCoro::Task<SecureStoreRead> obtainKey(KeyRequest request);

private:
    SecureStoreBackend &m_backend;
    QHash<QString, std::shared_ptr<AsyncMutex>> m_keyLocks;
};
