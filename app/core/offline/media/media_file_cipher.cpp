#include "core/offline/media/media_file_cipher.h"

#include "core/util/crypto/aes_gcm.h"

#include <stdexcept>

QByteArray MediaFileCipher::seal(const QByteArray &key, const QByteArray &plain)
{
    CryptoResult<QByteArray> sealed = AesGcm::seal(key, plain);
    if (sealed.ok())
        return std::move(sealed).value();
    switch (sealed.error().kind) {
    case CryptoError::Kind::BadKey:
        throw std::runtime_error("AES-256-GCM needs a 32-byte key");
    case CryptoError::Kind::NoRandom:
        throw std::runtime_error("secure random source failed");
    default:
        throw std::runtime_error("AES-256-GCM encryption failed");
    }
}

std::optional<QByteArray> MediaFileCipher::open(const QByteArray &key, const QByteArray &file, QString *error)
{
    auto failWith = [error](const QString &text) -> std::optional<QByteArray> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (file.size() < kOverhead)
        return failWith(QStringLiteral("media file too short (%1 bytes)").arg(file.size()));
    CryptoResult<QByteArray> plain = AesGcm::open(key, file);
    if (plain.ok())
        return std::move(plain).value();
    switch (plain.error().kind) {
    case CryptoError::Kind::BadKey:
        return failWith(QStringLiteral("AES-256-GCM needs a 32-byte key"));
    case CryptoError::Kind::Tampered:
        return failWith(QStringLiteral("authentication tag mismatch"));
    default:
        return failWith(QStringLiteral("AES-256-GCM decryption failed"));
    }
}
