#include "core/util/crypto/aes_ctr.h"
#include "core/util/crypto/secure_random.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {
QByteArray random(int count)
{
    const CryptoResult<QByteArray> bytes = SecureRandom::bytes(count);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : QByteArray();
}

// `openssl enc -aes-256-ctr` of plain: OpenSSL's own counter mode, which counts the whole 16-byte IV as one
// big-endian number.
QByteArray opensslCtr(const QByteArray &key, const QByteArray &counter0, const QByteArray &plain)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        ADD_FAILURE() << "the openssl command line is not installed (scripts/setup installs it)";
        return {};
    }
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("plain.bin"));
    QFile file(in);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(plain);
    file.close();
    QProcess p;
    p.start(openssl, {QStringLiteral("enc"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-K"),
                      QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(counter0.toHex()),
                      QStringLiteral("-in"), in});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "openssl failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

struct CounterCase {
    const char *name;
    const char *lowBytesHex; // the counter's last bytes; random bytes go before them
};

// Counters whose low bytes are all ones, so that the blocks of one stream carry across the low 64 bits and, for the
// last one, through all 16 bytes and around 2^128.
const CounterCase kCounters[] = {
    {"CarryAcross64Bits", "fffffffffffffffd"},
    {"CarryAcross64BitsAtOnce", "ffffffffffffffff"},
    {"CarryThroughAllBytesAndWrap", "fffffffffffffffffffffffffffffffe"},
};

class AesCtrOpenSslTest : public ::testing::TestWithParam<CounterCase> {};
} // namespace

TEST_P(AesCtrOpenSslTest, MatchesOpenSslFromAnyOffset)
{
    const QByteArray low = QByteArray::fromHex(GetParam().lowBytesHex);
    const QByteArray key = random(AesCtr::kKeyBytes);
    const QByteArray counter0 = random(AesCtr::kBlockBytes - int(low.size())) + low;
    ASSERT_EQ(counter0.size(), AesCtr::kBlockBytes);

    for (const int length : {1, 15, 16, 17, 100, 4096 + 37}) {
        SCOPED_TRACE(length);
        const QByteArray plain = random(length);
        const QByteArray reference = opensslCtr(key, counter0, plain);
        ASSERT_EQ(reference.size(), plain.size());

        // From the start in one call, and decrypting back.
        const CryptoResult<QByteArray> whole = AesCtr::apply(key, counter0, 0, plain);
        ASSERT_TRUE(whole.ok()) << whole.error().message.toStdString();
        EXPECT_TRUE(*whole == reference);
        EXPECT_TRUE(*AesCtr::apply(key, counter0, 0, reference) == plain);

        // Started at an offset, inside a block or on its edge, the stream continues the same keystream.
        for (const qint64 offset : {1, 15, 16, 17, 48, 1000, 4096 + 36}) {
            if (offset >= length)
                continue;
            const CryptoResult<QByteArray> tail = AesCtr::apply(key, counter0, offset, plain.mid(offset));
            ASSERT_TRUE(tail.ok());
            EXPECT_TRUE(*tail == reference.mid(offset)) << "offset " << offset;
        }

        // Pieces of uneven sizes through one stream give the bytes of one call.
        CryptoResult<AesCtr> stream = AesCtr::start(key, counter0);
        ASSERT_TRUE(stream.ok());
        QByteArray pieces;
        for (qsizetype at = 0, step = 1; at < length; at += step, step = step * 3 % 37 + 1)
            pieces += *stream->apply(plain.mid(at, step));
        EXPECT_TRUE(pieces == reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Counters, AesCtrOpenSslTest, ::testing::ValuesIn(kCounters),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AesCtrTest, CounterAtAddsAs128BitBigEndianNumber)
{
    struct Case {
        const char *start;
        quint64 blocks;
        const char *expected;
    } cases[] = {
        {"0011223344556677ffffffffffffffff", 1, "00112233445566780000000000000000"},
        {"0011223344556677fffffffffffffffe", 3, "00112233445566780000000000000001"},
        {"ffffffffffffffffffffffffffffffff", 2, "00000000000000000000000000000001"},
        {"00000000000000000000000000000000", 0xffffffffffffffffull, "0000000000000000ffffffffffffffff"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "0102030405060708090a0b0c0d0e0f10"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AesCtr::counterAt(QByteArray::fromHex(c.start), c.blocks).toHex(), QByteArray(c.expected)) << c.start;
}

TEST(AesCtrTest, RefusesWrongKeysCountersAndPositions)
{
    const QByteArray key(32, 'k');
    const QByteArray counter(16, 'c');
    struct Case {
        const char *name;
        QByteArray key;
        QByteArray counter;
        qint64 position;
        CryptoError::Kind kind;
    };
    const Case cases[] = {
        {"16-byte key", QByteArray(16, 'k'), counter, 0, CryptoError::Kind::BadKey},
        {"empty key", QByteArray(), counter, 0, CryptoError::Kind::BadKey},
        {"12-byte counter", key, QByteArray(12, 'c'), 0, CryptoError::Kind::BadInput},
        {"negative position", key, counter, -1, CryptoError::Kind::BadInput},
    };
    for (const Case &c : cases) {
        const CryptoResult<AesCtr> stream = AesCtr::start(c.key, c.counter, c.position);
        ASSERT_FALSE(stream.ok()) << c.name;
        EXPECT_EQ(stream.error().kind, c.kind) << c.name;
    }
    EXPECT_EQ(AesCtr::start(QByteArray(16, 'k'), counter).error().message,
              QStringLiteral("Invalid key length: AES-256 needs 32 bytes, got 16"));
    EXPECT_EQ(AesCtr::apply(key, counter, 5, QByteArray())->size(), 0);
}
