#pragma once

#include "core/util/crypto/crypto_result.h"

#include <QByteArray>

// Bytes from the system's secure random source (OpenSSL's generator, seeded by the operating system): keys, nonces,
// counter blocks and tokens.
class SecureRandom {
public:
    // count bytes, or NoRandom when the source fails.
    static CryptoResult<QByteArray> bytes(int count);
};
