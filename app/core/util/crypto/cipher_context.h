#pragma once

// What the cipher classes of this folder share; not for use outside it.

#include "core/util/crypto/crypto_result.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace crypto_detail {

constexpr int kAes256KeyBytes = 32;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

inline const unsigned char *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

inline unsigned char *bytesOf(QByteArray &bytes)
{
    return reinterpret_cast<unsigned char *>(bytes.data());
}

inline CryptoError badKey(qsizetype size)
{
    return CryptoError{CryptoError::Kind::BadKey,
                       QStringLiteral("Invalid key length: AES-256 needs 32 bytes, got %1").arg(size)};
}

// OpenSSL counts lengths in int.
inline bool fitsInt(qsizetype size)
{
    return size <= INT_MAX;
}

} // namespace crypto_detail
