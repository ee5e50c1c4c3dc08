/*
 * Fills a new byte array from OpenSSL's generator and reports a negative count or a failing source
 * as an error instead of returning the array.
 */
#include "core/util/crypto/secure_random.h"

#include <openssl/rand.h>

CryptoResult<QByteArray> SecureRandom::bytes(int count)
{
    if (count < 0)
        return CryptoError{CryptoError::Kind::BadInput, QStringLiteral("a negative count of random bytes")};
    QByteArray out(count, Qt::Uninitialized);
    // A count of 0 skips the generator and gives an empty array.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        return CryptoError{CryptoError::Kind::NoRandom, QStringLiteral("the secure random source failed")};
    return out;
}
