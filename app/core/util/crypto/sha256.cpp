/*
 * Computes SHA-256 through an OpenSSL digest context that is fed piece by piece. A failure in the
 * constructor or in update() is kept in a flag instead of being returned; later updates then do
 * nothing and finish() reports it.
 */
#include "core/util/crypto/sha256.h"

#include <openssl/evp.h>

void Sha256::ContextFree::operator()(evp_md_ctx_st *ctx) const
{
    EVP_MD_CTX_free(ctx);
}

Sha256::Sha256()
    : m_ctx(EVP_MD_CTX_new())
{
    // A null context sets the flag too, so the later methods test only the flag before using the
    // context.
    m_failed = !m_ctx || EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(const char *data, qint64 size)
{
    if (m_failed || size <= 0)
        return;
    m_failed = EVP_DigestUpdate(m_ctx.get(), data, static_cast<size_t>(size)) != 1;
}

void Sha256::update(const QByteArray &bytes)
{
    update(bytes.constData(), bytes.size());
}

CryptoResult<QByteArray> Sha256::finish()
{
    QByteArray digest(kDigestBytes, Qt::Uninitialized);
    unsigned int length = 0;
    // The flag is tested first, so a failed hash never reaches the final call.
    const bool ok = !m_failed &&
                    EVP_DigestFinal_ex(m_ctx.get(), reinterpret_cast<unsigned char *>(digest.data()), &length) == 1 &&
                    length == kDigestBytes;
    // A finished context takes no more data.
    m_failed = true;
    if (!ok)
        return CryptoError{CryptoError::Kind::Failed, QStringLiteral("SHA-256 failed")};
    return digest;
}

CryptoResult<QByteArray> Sha256::of(const QByteArray &bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}
