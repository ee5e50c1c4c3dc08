#include "core/offline/media/hardware_key_manager.h"

#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "core/util/crypto/secure_random.h"
#include "core/util/log.h"

#include <QDirIterator>
#include <QUuid>

namespace {
QString errorText(const SecureStoreError &error)
{
    return error.message.isEmpty() ? QStringLiteral("secure store error") : error.message;
}

bool hasAnyFile(const QString &dir)
{
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    return it.hasNext();
}
} // namespace

HardwareKeyManager &HardwareKeyManager::instance()
{
    static HardwareKeyManager manager(SecureStore::instance());
    return manager;
}

HardwareKeyManager::HardwareKeyManager(SecureStore &store, std::function<bool()> encryptedDataExists)
    : m_store(store)
    , m_encryptedDataExists(encryptedDataExists ? std::move(encryptedDataExists) : &anyEncryptedMediaExists)
{
}

bool HardwareKeyManager::anyEncryptedMediaExists()
{
    const QString docs = AppPaths::documents();
    return hasAnyFile(docs + QStringLiteral("/offline_media")) ||
           hasAnyFile(docs + QStringLiteral("/offline_lectures"));
}

std::optional<QByteArray> HardwareKeyManager::decodeKey(const QString &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

QString HardwareKeyManager::newKeyText()
{
    const CryptoResult<QByteArray> key = SecureRandom::bytes(32);
    return key.ok() ? QString::fromLatin1(key->toBase64()) : QString();
}

QString HardwareKeyManager::makeKeyId(const QString &email, const QString &deviceId)
{
    return QStringLiteral("media-encryption-key-") + email + u'-' + deviceId;
}

QCoro::Task<SecureStoreRead> HardwareKeyManager::getDeviceId()
{
    auto guard = co_await m_idLock.lock();
    const QString name = QString::fromLatin1(kDeviceIdName);
    const SecureStoreRead stored = co_await m_store.read(name);
    if (stored.isError() || (stored.hasValue() && !stored.text().isEmpty()))
        co_return stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const SecureStoreWrite written = co_await m_store.write(name, id);
    if (!written.ok())
        co_return SecureStoreRead::failure(*written.error);
    co_return SecureStoreRead::value(id);
}

QCoro::Task<std::optional<QByteArray>> HardwareKeyManager::getStableMediaKey()
{
    // Older builds kept this item under the same service and settings, so one read reaches it as well.
    const QString name = QString::fromLatin1(kStableKeyName);
    const SecureStoreRead stored = co_await m_store.read(name);
    if (stored.isError()) {
        logLine("HW", QStringLiteral("getStableMediaKey error: ") + errorText(stored.error()));
        co_return std::nullopt;
    }
    if (!stored.hasValue())
        co_return std::nullopt;
    auto key = decodeKey(stored.text());
    if (!key)
        logLine("HW", QStringLiteral("getStableMediaKey error: the stored key is not a 32-byte base64 key"));
    co_return key;
}

QCoro::Task<std::optional<QByteArray>> HardwareKeyManager::getOrCreateStableMediaKey()
{
    auto guard = co_await m_keyLock.lock();
    const QString name = QString::fromLatin1(kStableKeyName);
    const SecureStoreRead stored = co_await m_store.read(name);
    if (stored.isError()) {
        logLine("HW", QStringLiteral("getStableMediaKey error: ") + errorText(stored.error()));
        co_return std::nullopt;
    }
    if (stored.hasValue()) {
        if (auto key = decodeKey(stored.text()))
            co_return key;
        // Not a usable key: nothing can have been encrypted under it, so a new one takes its place.
        logLine("HW", QStringLiteral("getStableMediaKey error: the stored key is not a 32-byte base64 key"));
        const QString text = newKeyText();
        const SecureStoreWrite written = co_await m_store.write(name, text);
        if (text.isEmpty() || !written.ok()) {
            logLine("HW", QStringLiteral("getOrCreateStableMediaKey write error: ") +
                              (written.ok() ? QStringLiteral("no random bytes") : errorText(*written.error)));
            co_return std::nullopt;
        }
        logLine("HW", QStringLiteral("Stable media key generated"));
        co_return decodeKey(text);
    }
    SecureStore::KeyRequest keyRequest;
    keyRequest.name = name;
    keyRequest.encryptedDataExists = m_encryptedDataExists;
    keyRequest.makeKey = &newKeyText;
    keyRequest.isValid = [](const QString &text) { return decodeKey(text).has_value(); };
    const SecureStoreRead obtained = co_await m_store.obtainKey(keyRequest);
    if (obtained.isError()) {
        logLine("HW", QStringLiteral("getOrCreateStableMediaKey write error: ") + errorText(obtained.error()));
        co_return std::nullopt;
    }
    auto key = decodeKey(obtained.text());
    if (key)
        logLine("HW", QStringLiteral("Stable media key generated"));
    co_return key;
}

QCoro::Task<> HardwareKeyManager::migrateLegacyMediaKey(QString email, QString deviceId)
{
    auto guard = co_await m_keyLock.lock();
    const std::optional<QByteArray> present = co_await getStableMediaKey();
    if (present)
        co_return;
    if (email.isEmpty())
        co_return;
    const auto legacy = co_await getDeviceKey(email, deviceId);
    if (!legacy)
        co_return;
    if (legacy->size() != 32) {
        logLine("HW", QStringLiteral("migrateLegacyMediaKey error: the older key is not 32 bytes"));
        co_return;
    }
    const QString name = QString::fromLatin1(kStableKeyName);
    const QString text = QString::fromLatin1(legacy->toBase64());
    const SecureStoreWrite written = co_await m_store.write(name, text);
    if (!written.ok()) {
        logLine("HW", QStringLiteral("migrateLegacyMediaKey error: ") + errorText(*written.error));
        co_return;
    }
    logLine("HW", QStringLiteral("Migrated legacy per-email media key into stable slot"));
}

QCoro::Task<std::optional<QByteArray>> HardwareKeyManager::getDeviceKey(QString email, QString deviceId)
{
    const QString keyId = makeKeyId(email, deviceId);
    const SecureStoreRead stored = co_await m_store.read(keyId);
    if (stored.isError()) {
        logLine("HW", QStringLiteral("Error retrieving key: ") + errorText(stored.error()));
        co_return std::nullopt;
    }
    if (!stored.hasValue()) {
        logLine("HW", QStringLiteral("Key not found for device: ") + deviceId);
        co_return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.text().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        logLine("HW", QStringLiteral("Error retrieving key: not valid base64"));
        co_return std::nullopt;
    }
    logLine("HW", QStringLiteral("Retrieved device key from hardware keystore"));
    co_return decoded.decoded;
}
