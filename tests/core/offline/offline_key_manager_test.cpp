/*
 * Checks the two formats that OfflineKeyManager reads and writes: key text, which is base64 of 32
 * bytes, and encrypted fields, made of a 12-byte nonce, the ciphertext and a 16-byte tag. Fields
 * are made with encryptField, altered where a test needs it, and given to decryptField, which must
 * return the exact text or fail. Where encryptField cannot produce the wanted content, a helper
 * builds the same layout directly with OpenSSL. The nonce source is shared by the whole process,
 * so a test that replaces it does so only within a scope.
 */
#include "core/offline/offline_key_manager.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {
const QString kZeroKey = QString::fromLatin1(QByteArray(32, '\0').toBase64(QByteArray::Base64UrlEncoding));

QString randomKey()
{
    return OfflineKeyManager::makeKeyText();
}

// AES-256-GCM of raw bytes in the field layout, for plain bytes that no text encrypts to.
QByteArray sealRawBytes(const QByteArray &plain, const QByteArray &key)
{
    // A fixed value will do, because decryptField takes the nonce from the front of the field.
    const QByteArray nonce(12, '\x05');
    // GCM output is as long as its input. The spare byte leaves room even for an empty input and
    // is cut off by the truncate below.
    QByteArray cipher(plain.size() + 1, '\0');
    QByteArray tag(16, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    int finalLength = 0;
    // OpenSSL reads 32 bytes from the key pointer without knowing its length, so callers have to
    // pass a decoded key and not the key text.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(nonce.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(cipher.data()), &length,
                      reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(cipher.data()) + length, &finalLength);
    // The tag covers the whole message and can be fetched only after the final call.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
    cipher.truncate(length + finalLength);
    return nonce + cipher + tag;
}

// Fixes the nonce for one scope. The destructor hands over an empty source, so the fixed nonce
// does not reach later tests even when an ASSERT leaves the test early.
class NonceOverride {
public:
    explicit NonceOverride(QByteArray nonce)
    {
        // Captured by value, since the source is called long after the constructor's argument is
        // gone.
        OfflineKeyManager::setNonceSourceForTesting([nonce] { return nonce; });
    }
    ~NonceOverride() { OfflineKeyManager::setNonceSourceForTesting({}); }
};
} // namespace

TEST(OfflineKeyManager, NewKeyIsUrlSafeBase64Of32Bytes)
{
    const QString key = randomKey();
    EXPECT_EQ(key.size(), 44);
    EXPECT_TRUE(key.endsWith(u'='));
    EXPECT_FALSE(key.contains(u'+') || key.contains(u'/'));
    ASSERT_TRUE(OfflineKeyManager::decodeKeyText(key).has_value());
    EXPECT_EQ(OfflineKeyManager::decodeKeyText(key)->size(), 32);
    // Two calls must differ: each key is made anew, and 32 random bytes practically never repeat.
    EXPECT_NE(randomKey(), key);
}

// Known answers from the AES-256-GCM test vectors (all-zero key and nonce): the empty text gives only the tag, 16
// zero bytes give the published ciphertext and tag.
TEST(OfflineKeyManager, EncryptsKnownAnswers)
{
    const NonceOverride nonce(QByteArray(12, '\0'));
    struct Case {
        QString text;
        const char *expectedHex;
    };
    // The hex is split into nonce, ciphertext and tag. The empty text gives 12 + 0 + 16 = 28
    // bytes; sixteen U+0000 characters take one byte each in UTF-8 and give 12 + 16 + 16 = 44.
    const Case cases[] = {
        {QString(), "000000000000000000000000"
                    "530f8afbc74536b9a963b4f1c4cb738b"},
        {QString(16, QChar(u'\0')), "000000000000000000000000"
                                    "cea7403d4d606b6e074ec5d3baf39d18"
                                    "d0d1c8a799996bf0265b98b5d48ab919"},
    };
    for (const Case &c : cases) {
        const auto field = OfflineKeyManager::encryptField(c.text, kZeroKey);
        ASSERT_TRUE(field.ok()) << field.errorMessage().toStdString();
        EXPECT_EQ(field->toHex().toStdString(), c.expectedHex);
        const auto back = OfflineKeyManager::decryptField(*field, kZeroKey);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, c.text);
    }
}

TEST(OfflineKeyManager, RoundTripsTextsWithTheirUtf8Length)
{
    const QString key = randomKey();
    // The byte-order mark is included because a decoder may drop it as a mark instead of keeping
    // it as text.
    const QString texts[] = {
        QString(),
        QStringLiteral("plain ascii"),
        QString::fromUtf8("en dash \u2013 and Greek \u03b2"),
        QString(QChar(0xfeff)) + QStringLiteral("leading byte-order mark"),
        QString::fromUtf8("emoji \U0001F600"),
    };
    for (const QString &text : texts) {
        const auto field = OfflineKeyManager::encryptField(text, key);
        ASSERT_TRUE(field.ok());
        // 28 is the nonce plus the tag. The length counts UTF-8 bytes, not QString units: the
        // emoji text has 8 units but 6 + 4 = 10 bytes, so its field has 38.
        EXPECT_EQ(field->size(), text.toUtf8().size() + 28) << text.toStdString();
        const auto back = OfflineKeyManager::decryptField(*field, key);
        ASSERT_TRUE(back.ok()) << back.errorMessage().toStdString();
        EXPECT_EQ(*back, text);
    }
    const auto first = OfflineKeyManager::encryptField(QStringLiteral("same"), key);
    const auto second = OfflineKeyManager::encryptField(QStringLiteral("same"), key);
    // Equal texts must give different fields, because each call uses a new nonce; reusing one
    // under the same key would break GCM.
    EXPECT_NE(*first, *second);
}

TEST(OfflineKeyManager, RejectsFieldsThatDoNotDecrypt)
{
    const QString key = randomKey();
    const QByteArray good = *OfflineKeyManager::encryptField(QStringLiteral("secret stem"), key);
    struct Case {
        const char *name;
        QByteArray field;
        QString key;
        QString message; // empty: any failure
    };
    // 27 bytes is one less than nonce and tag need, so no plain text could fit. "AAAA" is valid
    // base64 but decodes to only three bytes.
    std::vector<Case> cases = {
        {"27 bytes", good.left(27), key, QStringLiteral("Encrypted field too short: 27 bytes")},
        {"empty", QByteArray(), key, QStringLiteral("Encrypted field too short: 0 bytes")},
        {"other key", good, randomKey(), {}},
        {"key not 32 bytes", good, QStringLiteral("AAAA"), {}},
    };
    // "secret stem" has 11 bytes, so the field has 39: nonce 0 to 11, ciphertext 12 to 22, tag 23
    // to 38. One changed bit in any of the three parts must make the tag check fail.
    for (int i = 0; i < good.size(); ++i) {
        QByteArray flipped = good;
        flipped[i] = char(flipped[i] ^ 0x01);
        cases.push_back({"flipped byte", flipped, key, {}});
    }
    for (const Case &c : cases) {
        const auto result = OfflineKeyManager::decryptField(c.field, c.key);
        EXPECT_FALSE(result.ok()) << c.name;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(result.errorMessage(), c.message) << c.name;
        }
    }
}

// The cipher accepts any bytes; a field whose plain bytes are not UTF-8 must still fail rather than read as text
// with replacement characters.
TEST(OfflineKeyManager, RejectsPlainBytesThatAreNotUtf8)
{
    const QString key = randomKey();
    const QByteArray rawKey = *OfflineKeyManager::decodeKeyText(key);
    // In order: a lead byte without its continuation, a byte that never occurs in UTF-8, an
    // encoded surrogate, and an overlong form of "/".
    const QByteArray badPlains[] = {QByteArray("\xc3", 1), QByteArray("ab\xff"), QByteArray("\xed\xa0\x80"),
                                    QByteArray("\xc0\xaf")};
    for (const QByteArray &bad : badPlains) {
        const auto result = OfflineKeyManager::decryptField(sealRawBytes(bad, rawKey), key);
        EXPECT_FALSE(result.ok()) << bad.toHex().toStdString();
    }
    // The same construction with valid bytes reads back, so the failures above come from the decoding.
    const auto good = OfflineKeyManager::decryptField(sealRawBytes(QByteArray("\xef\xbb\xbfok"), rawKey), key);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, QString(QChar(0xfeff)) + QStringLiteral("ok"));
}

TEST(OfflineKeyManager, NormalisesKeyText)
{
    // The bytes run from 0xfb to 0xff and then wrap to 0x00 up to 0x1a. The first three, fb fc fd,
    // encode as "+/z9" in the standard alphabet and "-_z9" in the other, so the two texts really
    // differ.
    QByteArray raw(32, '\0');
    for (int i = 0; i < 32; ++i)
        raw[i] = char(0xfb + i); // bytes that give "+" and "/" in the standard alphabet
    const QString standard = QString::fromLatin1(raw.toBase64());
    const QString urlSafe = QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding));
    ASSERT_NE(standard, urlSafe);
    struct Case {
        const char *name;
        QString text;
        bool accepted;
    };
    // The texts for 31, 32 and 33 bytes are all 44 characters long with padding, ending in "==",
    // "=" and no padding. The text length therefore cannot tell them apart; the decoded size has
    // to be checked.
    const Case cases[] = {
        {"url-safe with padding", urlSafe, true},
        {"standard alphabet", standard, true},
        {"url-safe without padding", QString(urlSafe).remove(u'='), true},
        {"standard without padding", QString(standard).remove(u'='), true},
        {"31 bytes", QString::fromLatin1(raw.left(31).toBase64()), false},
        {"33 bytes", QString::fromLatin1(QByteArray(raw + "x").toBase64()), false},
        {"stray character", urlSafe.left(20) + u'*' + urlSafe.mid(21), false},
        {"inner blank", urlSafe.left(20) + u' ' + urlSafe.mid(20), false},
        {"empty", QString(), false},
        {"non-latin", urlSafe.left(43) + QChar(0x00e9), false},
    };
    for (const Case &c : cases) {
        const auto decoded = OfflineKeyManager::decodeKeyText(c.text);
        EXPECT_EQ(decoded.has_value(), c.accepted) << c.name;
        // A rejected case that should have been accepted is already reported above; the second
        // condition keeps the empty optional from being read.
        if (c.accepted && decoded) {
            EXPECT_EQ(*decoded, raw) << c.name;
        }
    }
}
