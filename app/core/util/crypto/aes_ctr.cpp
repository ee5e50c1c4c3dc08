/*
 * Starts an AES-256-CTR keystream at a byte position and XORs data with it. start() splits the
 * position into a counter block and an offset inside that block, and returns a stream that owns
 * its OpenSSL context. The one-shot apply() goes through start() and then the member apply(). The
 * place in the keystream lives only in the context, so pieces must be applied in order.
 */
#include "core/util/crypto/aes_ctr.h"

#include "core/util/crypto/cipher_context.h"

#include <algorithm>
#include <limits>

using namespace crypto_detail;

void AesCtr::ContextFree::operator()(evp_cipher_ctx_st *ctx) const
{
    EVP_CIPHER_CTX_free(ctx);
}

AesCtr::AesCtr(std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx)
    : m_ctx(std::move(ctx))
{
}

AesCtr::AesCtr(AesCtr &&) noexcept = default;
AesCtr &AesCtr::operator=(AesCtr &&) noexcept = default;
AesCtr::~AesCtr() = default;

// Adds from the last byte towards the first. Each byte takes the low 8 bits of the carry, and the
// rest moves up together with the overflow. With last bytes 01 FF and blocks = 2, FF + 2 = 0x101
// leaves 01 and carries 1, so the bytes become 02 01. A carry left after byte 0 is dropped, which
// is the wrap.
QByteArray AesCtr::counterAt(QByteArray counter0, quint64 blocks)
{
    auto *b = reinterpret_cast<unsigned char *>(counter0.data());
    quint64 carry = blocks;
    for (qsizetype i = counter0.size() - 1; i >= 0 && carry != 0; --i) {
        const quint64 sum = b[i] + (carry & 0xff);
        b[i] = static_cast<unsigned char>(sum & 0xff);
        carry = (carry >> 8) + (sum >> 8);
    }
    return counter0;
}

CryptoResult<AesCtr> AesCtr::start(const QByteArray &key, const QByteArray &counter0, qint64 position)
{
    if (key.size() != kKeyBytes)
        return badKey(key.size());
    if (counter0.size() != kBlockBytes || position < 0)
        return CryptoError{CryptoError::Kind::BadInput, QStringLiteral("bad counter block")};
    std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx(EVP_CIPHER_CTX_new());
    // Position 37 gives counter0 + 2 here and leaves 5 bytes to skip below.
    const QByteArray iv = counterAt(counter0, static_cast<quint64>(position / kBlockBytes));
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, bytesOf(key), bytesOf(iv)) != 1)
        return CryptoError{CryptoError::Kind::Failed, QStringLiteral("AES-256-CTR could not start")};
    AesCtr stream(std::move(ctx));
    // Skipping into the block through the context itself keeps its place inside the block right for later calls.
    if (const int skip = static_cast<int>(position % kBlockBytes)) {
        // Only the advance of the context matters; the encrypted zeros are thrown away.
        char scratch[kBlockBytes] = {};
        if (const CryptoResult<void> skipped = stream.apply(scratch, scratch, skip); !skipped.ok())
            return skipped.error();
    }
    return stream;
}

CryptoResult<QByteArray> AesCtr::apply(const QByteArray &key, const QByteArray &counter0, qint64 position,
                                       const QByteArray &bytes)
{
    CryptoResult<AesCtr> stream = start(key, counter0, position);
    if (!stream.ok())
        return stream.error();
    return stream->apply(bytes);
}

CryptoResult<void> AesCtr::apply(const char *in, char *out, qint64 size)
{
    // OpenSSL takes an int length, so larger data goes through in steps that fit one. A size of 0
    // succeeds without touching the context.
    constexpr qint64 kStep = std::numeric_limits<int>::max() / 2;
    while (size > 0) {
        const int n = static_cast<int>(std::min(size, kStep));
        int length = 0;
        if (EVP_EncryptUpdate(m_ctx.get(), reinterpret_cast<unsigned char *>(out), &length,
                              reinterpret_cast<const unsigned char *>(in), n) != 1 ||
            length != n)
            return CryptoError{CryptoError::Kind::Failed, QStringLiteral("AES-256-CTR failed")};
        in += n;
        out += n;
        size -= n;
    }
    return {};
}

CryptoResult<QByteArray> AesCtr::apply(const QByteArray &in)
{
    QByteArray out(in.size(), Qt::Uninitialized);
    if (const CryptoResult<void> done = apply(in.constData(), out.data(), in.size()); !done.ok())
        return done.error();
    return out;
}
