#include "core/util/crypto/aes_gcm.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The AES-256 test cases 13 to 18 of McGrew and Viega's GCM paper (its appendix B), also in NIST's GCM
// validation: 96-bit IVs with and without associated data, then a 64-bit and a 480-bit IV.
struct GcmVector {
    const char *name;
    const char *key;
    const char *iv;
    const char *plain;
    const char *aad;
    const char *ciphertext;
    const char *tag;
};

constexpr char kKey15[] = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr char kPlain15[] = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                            "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
constexpr char kPlain16[] = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                            "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39";
constexpr char kAad16[] = "feedfacedeadbeeffeedfacedeadbeefabaddad2";

const GcmVector kVectors[] = {
    {"Case13EmptyPlainNoAad", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"Case14OneZeroBlockNoAad", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"Case15FourBlocksNoAad", kKey15, "cafebabefacedbaddecaf888", kPlain15, "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"Case16PartialBlockWithAad", kKey15, "cafebabefacedbaddecaf888", kPlain16, kAad16,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
    {"Case17ShortIvWithAad", kKey15, "cafebabefacedbad", kPlain16, kAad16,
     "c3762df1ca787d32ae47c13bf19844cbaf1ae14d0b976afac52ff7d79bba9de0"
     "feb582d33934a4f0954cc2363bc73f7862ac430e64abe499f47c9b1f",
     "3a337dbf46a792c45e454913fe2ea8f2"},
    {"Case18LongIvWithAad", kKey15,
     "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728"
     "c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b",
     kPlain16, kAad16,
     "5a8def2f0c9e53f1f75d7853659e2a20eeb2b22aafde6419a058ab4f6f746bf4"
     "0fc0c3b780f244452da3ebf1c5d82cdea2418997200ef82e44ae7e3f",
     "a44a8266ee1c8eb0c8b5d4cf5ae9f19a"},
};

class AesGcmVectorTest : public ::testing::TestWithParam<GcmVector> {};

QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}
} // namespace

TEST_P(AesGcmVectorTest, EncryptsAndDecryptsToThePublishedBytes)
{
    const GcmVector &v = GetParam();
    const CryptoResult<AesGcm::Encrypted> sealed = AesGcm::encrypt(hex(v.key), hex(v.iv), hex(v.plain), hex(v.aad));
    ASSERT_TRUE(sealed.ok()) << sealed.error().message.toStdString();
    EXPECT_EQ(sealed->ciphertext.toHex(), QByteArray(v.ciphertext));
    EXPECT_EQ(sealed->tag.toHex(), QByteArray(v.tag));

    const CryptoResult<QByteArray> plain =
        AesGcm::decrypt(hex(v.key), hex(v.iv), hex(v.ciphertext), hex(v.tag), hex(v.aad));
    ASSERT_TRUE(plain.ok()) << plain.error().message.toStdString();
    EXPECT_EQ(plain->toHex(), QByteArray(v.plain));
}

// Any changed bit of the tag, the ciphertext or the associated data, or another key, fails the tag check.
TEST_P(AesGcmVectorTest, RefusesATamperedTagCiphertextOrAad)
{
    const GcmVector &v = GetParam();
    const QByteArray key = hex(v.key);
    const QByteArray iv = hex(v.iv);
    const QByteArray ciphertext = hex(v.ciphertext);
    const QByteArray tag = hex(v.tag);
    const QByteArray aad = hex(v.aad);
    struct Tamper {
        std::string what;
        QByteArray key, ciphertext, tag, aad;
    };
    std::vector<Tamper> cases = {
        {"first tag bit", key, ciphertext, flipped(tag, 0), aad},
        {"last tag bit", key, ciphertext, flipped(tag, 15), aad},
        {"other key", flipped(key, 31), ciphertext, tag, aad},
        {"associated data added", key, ciphertext, tag, QByteArray(aad + "x")},
    };
    if (!ciphertext.isEmpty())
        cases.push_back({"ciphertext bit", key, flipped(ciphertext, ciphertext.size() - 1), tag, aad});
    if (!aad.isEmpty())
        cases.push_back({"associated data bit", key, ciphertext, tag, flipped(aad, 0)});
    for (const Tamper &t : cases) {
        const CryptoResult<QByteArray> plain = AesGcm::decrypt(t.key, iv, t.ciphertext, t.tag, t.aad);
        ASSERT_FALSE(plain.ok()) << t.what;
        EXPECT_EQ(plain.error().kind, CryptoError::Kind::Tampered) << t.what;
    }
}

INSTANTIATE_TEST_SUITE_P(GcmTestCases, AesGcmVectorTest, ::testing::ValuesIn(kVectors),
                         [](const auto &info) { return std::string(info.param.name); });

// The vectors with a 96-bit IV and no associated data (13 to 15) are exactly the sealed form nonce | ciphertext | tag.
TEST(AesGcmTest, SealedFormIsNonceCiphertextTag)
{
    int sealedVectors = 0;
    for (const GcmVector &v : kVectors) {
        if (hex(v.iv).size() != AesGcm::kNonceBytes || !hex(v.aad).isEmpty())
            continue;
        SCOPED_TRACE(v.name);
        ++sealedVectors;
        const CryptoResult<QByteArray> sealed = AesGcm::sealWithNonce(hex(v.key), hex(v.iv), hex(v.plain));
        ASSERT_TRUE(sealed.ok());
        EXPECT_EQ(sealed->toHex(), QByteArray(QByteArray(v.iv) + v.ciphertext + v.tag));
        const CryptoResult<QByteArray> plain = AesGcm::open(hex(v.key), *sealed);
        ASSERT_TRUE(plain.ok());
        EXPECT_EQ(plain->toHex(), QByteArray(v.plain));
        const CryptoResult<QByteArray> tampered = AesGcm::open(hex(v.key), flipped(*sealed, sealed->size() - 1));
        ASSERT_FALSE(tampered.ok());
        EXPECT_EQ(tampered.error().kind, CryptoError::Kind::Tampered);
    }
    EXPECT_EQ(sealedVectors, 3);
}

TEST(AesGcmTest, SealUsesAFreshNonceEachTime)
{
    const QByteArray key(32, '\x42');
    for (const QByteArray &plain : {QByteArray(), QByteArray("x"), QByteArray(1000, 'p')}) {
        const CryptoResult<QByteArray> first = AesGcm::seal(key, plain);
        const CryptoResult<QByteArray> second = AesGcm::seal(key, plain);
        ASSERT_TRUE(first.ok() && second.ok());
        EXPECT_EQ(first->size(), plain.size() + AesGcm::kOverhead);
        EXPECT_NE(first->left(AesGcm::kNonceBytes), second->left(AesGcm::kNonceBytes));
        EXPECT_EQ(*AesGcm::open(key, *first), plain);
        EXPECT_EQ(*AesGcm::open(key, *second), plain);
    }
}

TEST(AesGcmTest, RefusesWrongSizes)
{
    const QByteArray key(32, 'k');
    const QByteArray sealed = *AesGcm::seal(key, "text");
    struct Case {
        const char *name;
        CryptoResult<QByteArray> result;
        CryptoError::Kind kind;
    };
    const Case cases[] = {
        {"seal with a 16-byte key", AesGcm::seal(QByteArray(16, 'k'), "text"), CryptoError::Kind::BadKey},
        {"open with a 33-byte key", AesGcm::open(QByteArray(33, 'k'), sealed), CryptoError::Kind::BadKey},
        {"11-byte nonce", AesGcm::sealWithNonce(key, QByteArray(11, 'n'), "text"), CryptoError::Kind::BadInput},
        {"27 sealed bytes", AesGcm::open(key, sealed.left(27)), CryptoError::Kind::BadInput},
        {"empty sealed form", AesGcm::open(key, QByteArray()), CryptoError::Kind::BadInput},
        {"empty IV", AesGcm::decrypt(key, QByteArray(), "c", QByteArray(16, 't')), CryptoError::Kind::BadInput},
        {"15-byte tag", AesGcm::decrypt(key, QByteArray(12, 'n'), "c", QByteArray(15, 't')),
         CryptoError::Kind::BadInput},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.result.ok()) << c.name;
        EXPECT_EQ(c.result.error().kind, c.kind) << c.name;
        EXPECT_FALSE(c.result.error().message.isEmpty()) << c.name;
    }
    EXPECT_EQ(AesGcm::seal(QByteArray(16, 'k'), "text").error().message,
              QStringLiteral("Invalid key length: AES-256 needs 32 bytes, got 16"));
}

// The sealer gives the bytes of the one-shot sealed form whatever the pieces (in place or not), message after message
// under one key.
TEST(AesGcmSealerTest, PiecesGiveTheSealedForm)
{
    const QByteArray key = hex(kKey15);
    CryptoResult<AesGcmSealer> sealer = AesGcmSealer::create(key);
    ASSERT_TRUE(sealer.ok());
    QByteArray plain(100000, Qt::Uninitialized);
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 7 + i / 251);
    struct Case {
        const char *name;
        QByteArray nonce;
        QByteArray plain;
        QList<int> pieces; // lengths; the rest goes in one last piece
        bool inPlace;
    };
    const Case cases[] = {
        {"vector 15 in two uneven pieces", hex("cafebabefacedbaddecaf888"), hex(kPlain15), {5, 40}, false},
        {"empty message", QByteArray(12, 'n'), QByteArray(), {}, false},
        {"large message in place", QByteArray(12, 'm'), plain, {1, 15, 16, 17, 4096, 65536}, true},
        {"one piece", QByteArray(12, 'o'), plain.left(333), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sealer->begin(c.nonce).ok());
        QByteArray out = c.plain;
        if (!c.inPlace)
            out = QByteArray(c.plain.size(), '\0');
        qsizetype at = 0;
        QList<int> pieces = c.pieces;
        pieces.append(int(c.plain.size() - std::accumulate(c.pieces.begin(), c.pieces.end(), qsizetype(0))));
        for (int n : pieces) {
            const char *in = c.inPlace ? out.constData() + at : c.plain.constData() + at;
            ASSERT_TRUE(sealer->encrypt(in, out.data() + at, n).ok());
            at += n;
        }
        const CryptoResult<QByteArray> tag = sealer->finish();
        ASSERT_TRUE(tag.ok());
        const CryptoResult<QByteArray> whole = AesGcm::sealWithNonce(key, c.nonce, c.plain);
        ASSERT_TRUE(whole.ok());
        EXPECT_TRUE(QByteArray(c.nonce + out + *tag) == *whole);
    }
    EXPECT_EQ(AesGcmSealer::create(QByteArray(31, 'k')).error().kind, CryptoError::Kind::BadKey);
    EXPECT_EQ(sealer->begin(QByteArray(16, 'n')).error().kind, CryptoError::Kind::BadInput);
}
