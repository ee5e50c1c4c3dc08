#pragma once

#include "core/util/crypto/crypto_result.h"

#include <QByteArray>

#include <memory>

struct evp_cipher_ctx_st;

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

// AesGcm's sealed form built in pieces, for data too large to hold at once (a medium written as it is unpacked):
// begin() with the message's nonce, encrypt() each piece in order, finish() for the tag; then begin() starts the next
// message under the same key, whose schedule is made once.
class AesGcmSealer {
public:
    static CryptoResult<AesGcmSealer> create(const QByteArray &key);

    // A new message under a 12-byte nonce, which must never be used twice with the key.
    CryptoResult<void> begin(const QByteArray &nonce);
    // The next size bytes of the message; out may equal in.
    CryptoResult<void> encrypt(const char *in, char *out, qint64 size);
    // The 16-byte tag of everything since begin().
    CryptoResult<QByteArray> finish();

    AesGcmSealer(AesGcmSealer &&) noexcept;
    AesGcmSealer &operator=(AesGcmSealer &&) noexcept;
    ~AesGcmSealer();

private:
    struct ContextFree {
        void operator()(evp_cipher_ctx_st *ctx) const;
    };
    explicit AesGcmSealer(std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx);

    std::unique_ptr<evp_cipher_ctx_st, ContextFree> m_ctx;
};
