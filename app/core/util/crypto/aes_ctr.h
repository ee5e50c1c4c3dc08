#pragma once

#include "core/util/crypto/crypto_result.h"

#include <QByteArray>

#include <memory>

struct evp_cipher_ctx_st;

// AES-256 in counter mode. The counter block is one 128-bit big-endian number: block n of a stream uses
// counter0 + n, the carry running through all 16 bytes and wrapping at 2^128 (as OpenSSL counts). A keystream
// started at any byte position continues from there, and keeps its place inside a block between calls, so pieces of
// any length applied in order give the same bytes as one call.
class AesCtr {
public:
    static constexpr int kKeyBytes = 32;
    static constexpr int kBlockBytes = 16;

    // The keystream of the stream whose block 0 is counter0, from byte `position` on.
    static CryptoResult<AesCtr> start(const QByteArray &key, const QByteArray &counter0, qint64 position = 0);
    // The bytes XORed with the keystream of one stream from `position` (encrypts or decrypts).
    static CryptoResult<QByteArray> apply(const QByteArray &key, const QByteArray &counter0, qint64 position,
                                          const QByteArray &bytes);

    // counter0 + blocks, carried through every byte and wrapped.
    static QByteArray counterAt(QByteArray counter0, quint64 blocks);

    // XORs size bytes with the keystream, continuing where the last call ended; out may equal in.
    CryptoResult<void> apply(const char *in, char *out, qint64 size);
    CryptoResult<QByteArray> apply(const QByteArray &in);

    AesCtr(AesCtr &&) noexcept;
    AesCtr &operator=(AesCtr &&) noexcept;
    ~AesCtr();

private:
    struct ContextFree {
        void operator()(evp_cipher_ctx_st *ctx) const;
    };
    explicit AesCtr(std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx);

    std::unique_ptr<evp_cipher_ctx_st, ContextFree> m_ctx;
};
