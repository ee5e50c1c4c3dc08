#include "core/storage/secure_store.h"

#include "core/platform/platform_services.h"
#include "core/util/log.h"

using namespace Qt::Literals::StringLiterals;

namespace {
SecureStoreError makeError(SecureStoreError::Kind kind, QString message)
{
    return SecureStoreError{kind, std::move(message)};
}

// What the process-wide store talks to: whatever backend the runner installed, looked up on every call so that a
// backend installed (or replaced by a test) after the first use is the one used. Without one every call fails.
class InstalledBackend final : public SecureStoreBackend {
public:
    QCoro::Task<SecureStoreRead> read(QString key) override
    {
        if (SecureStoreBackend *backend = PlatformServices::instance().secureStore())
            return backend->read(std::move(key));
        return failedRead();
    }
    QCoro::Task<SecureStoreWrite> write(QString key, QString value) override
    {
        if (SecureStoreBackend *backend = PlatformServices::instance().secureStore())
            return backend->write(std::move(key), std::move(value));
        return failedWrite();
    }
    QCoro::Task<SecureStoreWrite> remove(QString key) override
    {
        if (SecureStoreBackend *backend = PlatformServices::instance().secureStore())
            return backend->remove(std::move(key));
        return failedWrite();
    }

private:
    static SecureStoreError missing()
    {
        return makeError(SecureStoreError::Kind::Unavailable, QStringLiteral("no secure store is installed"));
    }
    static QCoro::Task<SecureStoreRead> failedRead() { co_return SecureStoreRead::failure(missing()); }
    static QCoro::Task<SecureStoreWrite> failedWrite() { co_return SecureStoreWrite::failure(missing()); }
};
} // namespace

SecureStore &SecureStore::instance()
{
    static InstalledBackend backend;
    static SecureStore store(backend);
    return store;
}

SecureStore::SecureStore(SecureStoreBackend &backend)
    : m_backend(backend)
{
}

QCoro::Task<SecureStoreRead> SecureStore::read(QString key)
{
    return m_backend.read(std::move(key));
}

QCoro::Task<SecureStoreWrite> SecureStore::write(QString key, QString value)
{
    return m_backend.write(std::move(key), std::move(value));
}

QCoro::Task<SecureStoreWrite> SecureStore::remove(QString key)
{
    return m_backend.remove(std::move(key));
}

QCoro::Task<SecureStoreRead> SecureStore::obtainKey(KeyRequest request)
{
    std::shared_ptr<AsyncMutex> &slot = m_keyLocks[request.name];
    if (!slot)
        slot = std::make_shared<AsyncMutex>();
    const std::shared_ptr<AsyncMutex> mutex = slot;
    const AsyncMutex::Guard guard = co_await mutex->lock();

    // Every refusal is logged by the key's name (never its value) and ends the call without writing anything.
    const auto refuse = [&request](SecureStoreError::Kind kind, const QString &why) {
        logLine("KEY", u"key \""_s + request.name + u"\": "_s + why);
        return SecureStoreRead::failure(makeError(kind, u"key \""_s + request.name + u"\": "_s + why));
    };

    const SecureStoreRead stored = co_await m_backend.read(request.name);
    if (stored.isError())
        co_return stored;

    if (stored.hasValue()) {
        const QString text = stored.text();
        if (!text.isEmpty() && (!request.isValid || request.isValid(text)))
            co_return stored;
        if (!request.replaceInvalid)
            co_return refuse(SecureStoreError::Kind::Other, u"the stored text is not a valid key"_s);
        logLine("KEY", u"key \""_s + request.name + u"\": replacing a stored text that is not a valid key"_s);
    } else if (request.encryptedDataExists && request.encryptedDataExists()) {
        co_return refuse(SecureStoreError::Kind::KeyWithheld,
                         u"not given by the keychain although data encrypted under it exists; "
                         u"unlock the keychain and try again"_s);
    }

    QString key;
    if (request.makeKey)
        key = request.makeKey();
    if (key.isEmpty() || (request.isValid && !request.isValid(key)))
        co_return refuse(SecureStoreError::Kind::Other, u"no valid key could be made"_s);
    const SecureStoreWrite written = co_await m_backend.write(request.name, key);
    if (!written.ok())
        co_return SecureStoreRead::failure(*written.error);

    // The key is used only as the store gives it back, so that what encrypts the data is what a later start reads.
    const SecureStoreRead readBack = co_await m_backend.read(request.name);
    if (readBack.isError())
        co_return readBack;
    if (!readBack.hasValue() || readBack.text() != key)
        co_return refuse(SecureStoreError::Kind::Other, u"the new key did not read back as written"_s);
    logLine("KEY", u"made a new key \""_s + request.name + u'"');
    co_return readBack;
}
