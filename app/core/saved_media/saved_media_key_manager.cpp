#include "core/saved_media/saved_media_key_manager.h"

#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "core/util/crypto/secure_random.h"
#include "core/util/log.h"

#include <QDirIterator>

#include <memory>

SavedMediaKeyManager &SavedMediaKeyManager::instance()
{
    static SavedMediaKeyManager manager(SecureStore::instance());
    return manager;
}

SavedMediaKeyManager::SavedMediaKeyManager(SecureStore &store, std::function<bool()> vaultHasFiles)
    : m_store(store)
    , m_vaultHasFiles(vaultHasFiles ? std::move(vaultHasFiles) : &SavedMediaKeyManager::vaultHasAnyFile)
{
}

bool SavedMediaKeyManager::vaultHasAnyFile()
{
    QDirIterator it(AppPaths::documents() + QStringLiteral("/saved_media"),
                    QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    return it.hasNext();
}

std::optional<QByteArray> SavedMediaKeyManager::decodeKey(const QString &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

QCoro::Task<std::optional<QByteArray>> SavedMediaKeyManager::getOrCreateKey()
{
    // Copies: GCC 12 moves from a member named in co_return, which would empty the held key.
    if (m_key) {
        std::optional<QByteArray> held = m_key;
        co_return held;
    }

    auto minted = std::make_shared<bool>(false);
    SecureStore::KeyRequest request;
    request.name = QString::fromLatin1(kKeyName);
    request.encryptedDataExists = m_vaultHasFiles;
    request.makeKey = [minted] {
        *minted = true;
        const CryptoResult<QByteArray> key = SecureRandom::bytes(32);
        return key.ok() ? QString::fromLatin1(key->toBase64()) : QString();
    };
    request.isValid = [](const QString &text) { return decodeKey(text).has_value(); };
    const SecureStoreRead result = co_await m_store.obtainKey(std::move(request));

    if (result.isError()) {
        const QString why =
            result.error().message.isEmpty() ? QStringLiteral("secure store error") : result.error().message;
        logLine("SavedMediaKey", (*minted ? QStringLiteral("create error: ") : QStringLiteral("read error: ")) + why);
        co_return std::nullopt;
    }
    std::optional<QByteArray> key = decodeKey(result.text());
    if (!m_key) // an overlapping call may have got there first; both hold the same stored key
        m_key = key;
    if (key && *minted)
        logLine("SavedMediaKey", QStringLiteral("key generated"));
    co_return key;
}
