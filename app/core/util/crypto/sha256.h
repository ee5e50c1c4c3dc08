#pragma once

#include "core/util/crypto/crypto_result.h"

#include <QByteArray>

#include <memory>

struct evp_md_ctx_st;

// SHA-256 over data fed in pieces of any size: the digest equals the one of all pieces joined.
class Sha256 {
public:
    static constexpr int kDigestBytes = 32;

    Sha256();
    Sha256(Sha256 &&) noexcept;
    Sha256 &operator=(Sha256 &&) noexcept;
    ~Sha256();

    void update(const char *data, qint64 size);
    void update(const QByteArray &bytes);
    // The 32-byte digest of everything fed; a failure of any step before shows here. Ends the hash: later calls
    // fail.
    CryptoResult<QByteArray> finish();

    static CryptoResult<QByteArray> of(const QByteArray &bytes);

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st *ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> m_ctx;
    bool m_failed = false;
};
