#include "core/offline/offline_key_manager.h"

#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "core/util/crypto/aes_gcm.h"
#include "core/util/crypto/secure_random.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <memory>
#include <mutex>

namespace {
constexpr int kKeyBytes = 32;

std::mutex g_nonceMutex;
std::function<QByteArray()> g_nonceSource;

QByteArray randomBytes(int count)
{
    CryptoResult<QByteArray> bytes = SecureRandom::bytes(count);
    return bytes.ok() ? std::move(bytes).value() : QByteArray();
}

QByteArray makeNonce()
{
    {
        std::lock_guard lock(g_nonceMutex);
        if (g_nonceSource)
            return g_nonceSource();
    }
    return randomBytes(OfflineKeyManager::kNonceSize);
}

DbError keyError()
{
    return DbError{QStringLiteral("The database key is not a valid 32-byte key")};
}
} // namespace

QCoro::Task<DbResult<QString>> OfflineKeyManager::getOrCreateDbKey()
{
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    QString path = AppPaths::documents() + u'/' + QLatin1String(kDatabaseFileName);
    co_return co_await getOrCreateDbKey(&SecureStore::instance(), std::move(path));
}

QCoro::Task<DbResult<QString>> OfflineKeyManager::getOrCreateDbKey(SecureStore *store, QString databasePath)
{
    SecureStore::KeyRequest request;
    request.name = QLatin1String(kKeyName);
    request.encryptedDataExists = [databasePath] { return QFileInfo::exists(databasePath); };
    request.makeKey = [] { return makeKeyText(); };
    request.isValid = [](const QString &text) { return decodeKeyText(text).has_value(); };
    const SecureStoreRead read = co_await store->obtainKey(std::move(request));
    if (read.hasValue())
        co_return read.text();
    if (read.isError()) {
        if (read.error().kind == SecureStoreError::Kind::KeyWithheld)
            co_return DbError{QStringLiteral("The keychain did not give the database key although the database "
                                             "file exists (the keychain may be locked); nothing was changed")};
        co_return DbError{QStringLiteral("Could not get the database key from the keychain: ") + read.error().message};
    }
    co_return DbError{QStringLiteral("The keychain gave no database key")};
}

QString OfflineKeyManager::makeKeyText()
{
    const QByteArray bytes = randomBytes(kKeyBytes);
    if (bytes.size() != kKeyBytes)
        return {};
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

std::optional<QByteArray> OfflineKeyManager::decodeKeyText(const QString &keyText)
{
    QByteArray text = keyText.toLatin1();
    if (keyText.size() != text.size())
        return std::nullopt;
    for (char &c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    switch (text.size() % 4) {
    case 0:
        break;
    case 2:
        text += "==";
        break;
    case 3:
        text += '=';
        break;
    default:
        return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

DbResult<QByteArray> OfflineKeyManager::encryptField(const QString &text, const QString &keyText)
{
    const auto key = decodeKeyText(keyText);
    if (!key)
        return keyError();
    const QByteArray nonce = makeNonce();
    if (nonce.size() != kNonceSize)
        return DbError{QStringLiteral("Could not make a nonce")};
    CryptoResult<QByteArray> field = AesGcm::sealWithNonce(*key, nonce, text.toUtf8());
    if (!field.ok())
        return DbError{QStringLiteral("AES-GCM encryption failed")};
    return std::move(field).value();
}

DbResult<QString> OfflineKeyManager::decryptField(const QByteArray &field, const QString &keyText)
{
    const qsizetype n = field.size();
    if (n < kNonceSize + kTagSize)
        return DbError{QStringLiteral("Encrypted field too short: %1 bytes").arg(n)};
    const auto key = decodeKeyText(keyText);
    if (!key)
        return keyError();
    const CryptoResult<QByteArray> plain = AesGcm::open(*key, field);
    if (!plain.ok()) {
        if (plain.error().kind == CryptoError::Kind::Tampered)
            return DbError{QStringLiteral("AES-GCM authentication failed: the field was altered or the key is wrong")};
        return DbError{QStringLiteral("AES-GCM decryption failed")};
    }

    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*plain);
    if (decoder.hasError())
        return DbError{QStringLiteral("Decrypted field is not valid UTF-8")};
    return text;
}

void OfflineKeyManager::setNonceSourceForTesting(std::function<QByteArray()> source)
{
    std::lock_guard lock(g_nonceMutex);
    g_nonceSource = std::move(source);
}
