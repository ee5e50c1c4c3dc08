/*
 * Encrypts and authenticates byte arrays with AES-256-GCM, in one call or piece by piece. seal()
 * draws a nonce and goes through sealWithNonce() to encrypt(), while open() cuts the sealed form
 * apart for decrypt(). Both directions share the size checks and the context set-up of the helpers
 * at the top. AesGcmSealer instead keeps one keyed context across messages and needs begin(), the
 * pieces in order, then finish() for each of them.
 */
#include "core/util/crypto/aes_gcm.h"

#include "core/util/crypto/cipher_context.h"
#include "core/util/crypto/secure_random.h"

#include <algorithm>

using namespace crypto_detail;

namespace {
CryptoError badInput(const QString &what)
{
    return CryptoError{CryptoError::Kind::BadInput, what};
}

CryptoError failed(const char *what)
{
    return CryptoError{CryptoError::Kind::Failed, QLatin1String(what)};
}

// OpenSSL wants a real buffer even where it writes nothing (empty input, the final step of GCM).
unsigned char *output(QByteArray &bytes, int offset)
{
    // One per thread, so concurrent calls do not share the byte.
    static thread_local unsigned char nothing[1];
    // In the final step the offset can equal the array's size; the pointer then stands just past
    // the data, which is fine because GCM writes nothing there.
    return bytes.isEmpty() ? nothing : bytesOf(bytes) + offset;
}

// Must run before any cipher call: the sizes are cast to int further on, and a larger one would be
// cut short without notice. Empty data and empty associated data pass, an empty nonce does not.
CryptoResult<void> checkSizes(const QByteArray &key, const QByteArray &iv, const QByteArray &data,
                              const QByteArray &aad)
{
    if (key.size() != kAes256KeyBytes)
        return badKey(key.size());
    if (iv.isEmpty() || !fitsInt(iv.size()))
        return badInput(QStringLiteral("AES-256-GCM needs a nonce of 1 to %1 bytes").arg(INT_MAX));
    if (!fitsInt(data.size()) || !fitsInt(aad.size()))
        return badInput(QStringLiteral("AES-256-GCM input over %1 bytes").arg(INT_MAX));
    return {};
}

// Sets the cipher, the IV length, the key and the IV, then feeds the associated data.
bool begin(EVP_CIPHER_CTX *ctx, bool encrypting, const QByteArray &key, const QByteArray &iv, const QByteArray &aad)
{
    int aadLength = 0;
    const int enc = encrypting ? 1 : 0;
    // The order matters: the cipher has to be chosen before its IV length can be set, and the
    // length set before the IV is read, hence two init calls. A null output pointer is what tells
    // OpenSSL that the bytes are associated data, to be authenticated but not encrypted.
    return EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) == 1 &&
           EVP_CipherInit_ex(ctx, nullptr, nullptr, bytesOf(key), bytesOf(iv), enc) == 1 &&
           (aad.isEmpty() || EVP_CipherUpdate(ctx, nullptr, &aadLength, bytesOf(aad), int(aad.size())) == 1);
}
} // namespace

CryptoResult<AesGcm::Encrypted> AesGcm::encrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain,
                                                const QByteArray &aad)
{
    if (const CryptoResult<void> sizes = checkSizes(key, iv, plain, aad); !sizes.ok())
        return sizes.error();
    CipherContext ctx(EVP_CIPHER_CTX_new());
    Encrypted out{QByteArray(plain.size(), Qt::Uninitialized), QByteArray(kTagBytes, Qt::Uninitialized)};
    int length = 0;
    int finalLength = 0;
    // The chain stops at the first failure. The tag comes last because it exists only once the
    // final step has run.
    const bool ok = ctx && begin(ctx.get(), true, key, iv, aad) &&
                    (plain.isEmpty() || EVP_EncryptUpdate(ctx.get(), output(out.ciphertext, 0), &length, bytesOf(plain),
                                                          int(plain.size())) == 1) &&
                    EVP_EncryptFinal_ex(ctx.get(), output(out.ciphertext, length), &finalLength) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out.tag.data()) == 1;
    // GCM adds no padding, so the ciphertext must be exactly as long as the plain bytes.
    if (!ok || length + finalLength != plain.size())
        return failed("AES-256-GCM encryption failed");
    return out;
}

CryptoResult<QByteArray> AesGcm::decrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &ciphertext,
                                         const QByteArray &tag, const QByteArray &aad)
{
    if (const CryptoResult<void> sizes = checkSizes(key, iv, ciphertext, aad); !sizes.ok())
        return sizes.error();
    if (tag.size() != kTagBytes)
        return badInput(QStringLiteral("AES-256-GCM needs a 16-byte tag, got %1").arg(tag.size()));
    CipherContext ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(ciphertext.size(), Qt::Uninitialized);
    // The control call takes a non-const pointer, so it gets a copy rather than the caller's tag.
    QByteArray expected = tag;
    int length = 0;
    int finalLength = 0;
    // The expected tag has to be in the context before the final step, which does the comparison.
    // Trouble up to this point is reported as Failed, so that Tampered is left for a tag that does
    // not verify.
    const bool setUp = ctx && begin(ctx.get(), false, key, iv, aad) &&
                       (ciphertext.isEmpty() || EVP_DecryptUpdate(ctx.get(), output(plain, 0), &length,
                                                                  bytesOf(ciphertext), int(ciphertext.size())) == 1) &&
                       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, expected.data()) == 1;
    if (!setUp)
        return failed("AES-256-GCM decryption failed");
    // By now plain already holds decrypted bytes, but they are unverified; returning the error
    // here keeps them from the caller.
    if (EVP_DecryptFinal_ex(ctx.get(), output(plain, length), &finalLength) != 1)
        return CryptoError{CryptoError::Kind::Tampered, QStringLiteral("AES-256-GCM authentication failed")};
    plain.truncate(length + finalLength);
    return plain;
}

CryptoResult<QByteArray> AesGcm::seal(const QByteArray &key, const QByteArray &plain)
{
    if (key.size() != kKeyBytes)
        return badKey(key.size());
    CryptoResult<QByteArray> nonce = SecureRandom::bytes(kNonceBytes);
    if (!nonce.ok())
        return nonce.error();
    return sealWithNonce(key, *nonce, plain);
}

// Checks only the nonce, since encrypt() checks the key. encrypt() itself would accept other nonce
// lengths, but open() cuts at fixed offsets and could not read the result.
CryptoResult<QByteArray> AesGcm::sealWithNonce(const QByteArray &key, const QByteArray &nonce, const QByteArray &plain)
{
    if (nonce.size() != kNonceBytes)
        return badInput(QStringLiteral("the sealed form needs a 12-byte nonce, got %1").arg(nonce.size()));
    CryptoResult<Encrypted> encrypted = encrypt(key, nonce, plain);
    if (!encrypted.ok())
        return encrypted.error();
    return QByteArray(nonce + encrypted->ciphertext + encrypted->tag);
}

CryptoResult<QByteArray> AesGcm::open(const QByteArray &key, const QByteArray &sealed)
{
    if (key.size() != kKeyBytes)
        return badKey(key.size());
    const qsizetype n = sealed.size();
    // Exactly 28 bytes is valid: a nonce and a tag around an empty message.
    if (n < kOverhead)
        return badInput(QStringLiteral("sealed data too short: %1 bytes").arg(n));
    // For 33 sealed bytes the nonce is bytes 0 to 11, the ciphertext the 33 - 28 = 5 bytes from 12
    // on, and the tag the last 16.
    return decrypt(key, sealed.left(kNonceBytes), sealed.mid(kNonceBytes, n - kOverhead), sealed.right(kTagBytes));
}

void AesGcmSealer::ContextFree::operator()(evp_cipher_ctx_st *ctx) const
{
    EVP_CIPHER_CTX_free(ctx);
}

AesGcmSealer::AesGcmSealer(std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx)
    : m_ctx(std::move(ctx))
{
}

// Moving hands over the context and leaves the source without one, so a moved-from sealer may only
// be assigned to or destroyed.
AesGcmSealer::AesGcmSealer(AesGcmSealer &&) noexcept = default;
AesGcmSealer &AesGcmSealer::operator=(AesGcmSealer &&) noexcept = default;
AesGcmSealer::~AesGcmSealer() = default;

CryptoResult<AesGcmSealer> AesGcmSealer::create(const QByteArray &key)
{
    if (key.size() != AesGcm::kKeyBytes)
        return badKey(key.size());
    std::unique_ptr<evp_cipher_ctx_st, ContextFree> ctx(EVP_CIPHER_CTX_new());
    // Sets the cipher and key without a nonce; begin() supplies that for each message.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), nullptr) != 1)
        return failed("AES-256-GCM could not start");
    return AesGcmSealer(std::move(ctx));
}

CryptoResult<void> AesGcmSealer::begin(const QByteArray &nonce)
{
    if (nonce.size() != AesGcm::kNonceBytes)
        return badInput(QStringLiteral("the sealed form needs a 12-byte nonce, got %1").arg(nonce.size()));
    // Without a key the context keeps the one it was made with; a 12-byte IV is GCM's default length.
    if (EVP_EncryptInit_ex(m_ctx.get(), nullptr, nullptr, nullptr, bytesOf(nonce)) != 1)
        return failed("AES-256-GCM could not start");
    return {};
}

CryptoResult<void> AesGcmSealer::encrypt(const char *in, char *out, qint64 size)
{
    // Lengths are int in OpenSSL, so a large piece is fed in several steps; they still form one
    // message.
    constexpr qint64 kStep = INT_MAX / 2;
    while (size > 0) {
        const int n = static_cast<int>(std::min(size, kStep));
        int length = 0;
        if (EVP_EncryptUpdate(m_ctx.get(), reinterpret_cast<unsigned char *>(out), &length,
                              reinterpret_cast<const unsigned char *>(in), n) != 1 ||
            length != n)
            return failed("AES-256-GCM encryption failed");
        in += n;
        out += n;
        size -= n;
    }
    return {};
}

CryptoResult<QByteArray> AesGcmSealer::finish()
{
    // The final call needs somewhere to write, though GCM has no bytes left to give; a length
    // other than 0 counts as a failure.
    unsigned char rest[16];
    int length = 0;
    QByteArray tag(AesGcm::kTagBytes, Qt::Uninitialized);
    if (EVP_EncryptFinal_ex(m_ctx.get(), rest, &length) != 1 || length != 0 ||
        EVP_CIPHER_CTX_ctrl(m_ctx.get(), EVP_CTRL_GCM_GET_TAG, AesGcm::kTagBytes, tag.data()) != 1)
        return failed("AES-256-GCM encryption failed");
    return tag;
}
