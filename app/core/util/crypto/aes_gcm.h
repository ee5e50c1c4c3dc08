#pragma once

#include "core/util/crypto/crypto_result.h"

#include <QByteArray>

// AES-256-GCM with a 128-bit tag. The sealed form, which every encrypted file and field of this program uses, is
// nonce (12 bytes) | ciphertext (as long as the plain bytes) | tag (16 bytes), without associated data.
class AesGcm {
public:
    static constexpr int kKeyBytes = 32;
    static constexpr int kNonceBytes = 12;
    static constexpr int kTagBytes = 16;
    static constexpr int kOverhead = kNonceBytes + kTagBytes;

    // The sealed form under a fresh nonce from SecureRandom.
    static CryptoResult<QByteArray> seal(const QByteArray &key, const QByteArray &plain);
    // The sealed form under the caller's 12-byte nonce, which must never be used twice with one key.
    static CryptoResult<QByteArray> sealWithNonce(const QByteArray &key, const QByteArray &nonce,
                                                  const QByteArray &plain);
    // The plain bytes of a sealed form; Tampered when the tag does not verify, BadInput under kOverhead bytes.
    static CryptoResult<QByteArray> open(const QByteArray &key, const QByteArray &sealed);

    struct Encrypted {
        QByteArray ciphertext;
        QByteArray tag;
    };
    // The cipher itself: an IV of any length (12 bytes is the usual one) and associated data.
    static CryptoResult<Encrypted> encrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain,
                                           const QByteArray &aad = {});
    static CryptoResult<QByteArray> decrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &ciphertext,
                                            const QByteArray &tag, const QByteArray &aad = {});
};
