/*
 * Checks the archive decryptor from its small pure steps up to whole runs that write a tar. The
 * counter, worker count and key parsing are tested on fixed tables, then demo archives go through
 * decryption and inflation with one and with three workers, with failures for bad sizes, damaged
 * data and a full disk. An archive here is a 12-byte IV, the ciphertext and 16 trailing bytes,
 * which is why 28 is subtracted throughout. The tests share file names under the test root, so
 * each writes its own input before it decrypts.
 */
#include "core/offline/media/box_archive_decryptor.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/util/crypto/aes_ctr.h"
#include "support/test_environment.h"

#include "demo_box_archive.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
QString writeFile(const QString &name, const QByteArray &bytes)
{
    // An earlier file of the same name is replaced, because WriteOnly alone truncates. The QFile
    // closes as the function returns, so the caller finds all bytes on disk.
    const QString path = TestEnvironment::root() + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QByteArray block(const char *hex)
{
    return QByteArray::fromHex(hex);
}
} // namespace

TEST(BoxArchiveDecryptorTest, CounterAddIsA128BitBigEndianAdd)
{
    // The rows pick out the carries. 0xffff + 0x10001 gives 0x20000. In the third row the carry
    // leaves the low 32 bits and turns bb into bc, where a 32-bit counter would wrap and leave the
    // rest alone. All ones plus 1 wraps to zero, and the sixth row carries out of the low 64 bits.
    struct Case {
        const char *start;
        quint64 n;
        const char *expected;
    } cases[] = {
        {"000000000000000000000000000000ff", 1, "00000000000000000000000000000100"},
        {"0000000000000000000000000000ffff", 0x10001, "00000000000000000000000000020000"},
        {"00112233445566778899aabbffffffff", 1, "00112233445566778899aabc00000000"},
        {"ffffffffffffffffffffffffffffffff", 1, "00000000000000000000000000000000"},
        {"00000000000000000000000000000000", 0xffffffffffffffffull, "0000000000000000ffffffffffffffff"},
        {"0000000000000000ffffffffffffffff", 0xffffffffffffffffull, "0000000000000001fffffffffffffffe"},
        {"abababababababababababab00000002", 0, "abababababababababababab00000002"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AesCtr::counterAt(block(c.start), c.n).toHex(), QByteArray(c.expected)) << c.start;
}

TEST(BoxArchiveDecryptorTest, WorkerCountByProcessors)
{
    // The expected values are one less than the processors, held between 1 and 6: 1 gives 1, 4
    // gives 3 and 16 gives 6.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {7, 6}, {16, 6}};
    for (auto [cores, workers] : cases)
        EXPECT_EQ(BoxArchiveDecryptor::decryptWorkers(cores), workers) << cores;
}

TEST(BoxArchiveDecryptorTest, KeyTextErrors)
{
    EXPECT_EQ(BoxArchiveDecryptor::hexToBytes(QStringLiteral("00ffA0")), QByteArray::fromHex("00ffa0"));
    try {
        BoxArchiveDecryptor::hexToBytes(QStringLiteral("abc"));
        FAIL();
    } catch (const BoxInstallException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("bad box key length"));
    }
    EXPECT_THROW(BoxArchiveDecryptor::hexToBytes(QStringLiteral("0g")), std::invalid_argument);
    // Number parsers commonly accept a leading sign and would read this as 15, so the sign must be
    // rejected as a non-digit.
    EXPECT_THROW(BoxArchiveDecryptor::hexToBytes(QStringLiteral("+f")), std::invalid_argument);

    const auto box = DemoBoxArchive::makeBox({{"a", "b", '0'}});
    const QString archive = writeFile(QStringLiteral("box.bin"), box.bytes);
    const QString tar = TestEnvironment::root() + QStringLiteral("/box.tar");
    // This key is valid hex but only two bytes long, so it passes the parsing and must be refused
    // as an AES-256 key, which needs 32.
    EXPECT_THROW(BoxArchiveDecryptor::decryptAndInflate(archive, tar, QStringLiteral("00ff"), {}, 1),
                 std::runtime_error);
}

TEST(BoxArchiveDecryptorTest, SequentialAndParallelGiveTheTarWithProgress)
{
    // Chunks of 1 and 2 MiB over a ciphertext that is not a multiple of 16: the counters must run on without a gap.
    auto members = DemoBoxArchive::makeMediaMembers(5 * 1024 * 1024 + 333, 5, 11);
    const auto box = DemoBoxArchive::makeBox(members);
    const QString archive = writeFile(QStringLiteral("box.bin"), box.bytes);
    ASSERT_NE((box.bytes.size() - 28) % 16, 0) << "pick another seed";
    for (int workers : {1, 3}) {
        const QString tar = TestEnvironment::root() + QStringLiteral("/box_%1.tar").arg(workers);
        qint64 last = 0;
        qint64 total = 0;
        BoxArchiveDecryptor::decryptAndInflate(
            archive, tar, box.keyHex(),
            [&](qint64 done, qint64 t) {
                // Strictly greater, so a repeated, zero or out-of-order report fails, with three
                // workers as well.
                EXPECT_GT(done, last);
                last = done;
                total = t;
            },
            workers);
        EXPECT_EQ(readFile(tar), box.tar) << workers;
        EXPECT_EQ(last, box.bytes.size() - 28);
        EXPECT_EQ(total, box.bytes.size() - 28);
    }
}

TEST(BoxArchiveDecryptorTest, SizeLimits)
{
    const QString tar = TestEnvironment::root() + QStringLiteral("/box.tar");
    // 64 hex digits make a well-formed 32-byte key, which leaves the archive's size as the reason
    // for the failure below.
    const QString key = QString(64, u'a');
    try {
        BoxArchiveDecryptor::decryptAndInflate(writeFile(QStringLiteral("b27"), QByteArray(27, 'x')), tar, key, {}, 1);
        FAIL();
    } catch (const BoxInstallException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("box too small (27 bytes)"));
    }
    // 28 bytes carry an empty ciphertext and give an empty tar.
    BoxArchiveDecryptor::decryptAndInflate(writeFile(QStringLiteral("b28"), QByteArray(28, 'x')), tar, key, {}, 1);
    EXPECT_EQ(readFile(tar), QByteArray());
}

TEST(BoxArchiveDecryptorTest, CorruptCompressedDataFailsAfterTheSequentialRetry)
{
    auto box = DemoBoxArchive::makeBox(DemoBoxArchive::makeMediaMembers(3 * 1024 * 1024, 3, 5));
    // CTR mode XORs a key stream, so bits flipped in the ciphertext flip the same bits of the
    // plaintext. Offset 12 skips the IV and 3 is the flags byte of the gzip header.
    box.bytes[12 + 3] = char(box.bytes[12 + 3] ^ 0xe0); // reserved gzip header flags
    const QString archive = writeFile(QStringLiteral("box.bin"), box.bytes);
    EXPECT_THROW(BoxArchiveDecryptor::decryptAndInflate(archive, TestEnvironment::root() + QStringLiteral("/t.tar"),
                                                        box.keyHex(), {}, 3),
                 std::runtime_error);
}

TEST(BoxArchiveDecryptorTest, FullDiskGivesTheUnpackText)
{
    const auto box = DemoBoxArchive::makeBox(DemoBoxArchive::makeMediaMembers(1024 * 1024, 2, 9));
    const QString archive = writeFile(QStringLiteral("box.bin"), box.bytes);
    for (int workers : {1, 3}) {
        try {
            // On Linux /dev/full opens normally and fails each write with ENOSPC, so the error
            // comes from writing the tar.
            BoxArchiveDecryptor::decryptAndInflate(archive, QStringLiteral("/dev/full"), box.keyHex(), {}, workers);
            FAIL() << workers;
        } catch (const BoxInstallException &e) {
            EXPECT_EQ(e.message(), BoxInstallException::unpackOutOfSpace());
        }
    }
}

// The counter arithmetic checked against an independent implementation: the OpenSSL command line in CTR mode from
// IV || 00000002 decrypts the archive's ciphertext to the same gzip bytes.
TEST(BoxArchiveDecryptorTest, MatchesTheOpenSslCommandLine)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl command line not installed";
    const auto box = DemoBoxArchive::makeBox(DemoBoxArchive::makeMediaMembers(3 * 1024 * 1024 + 77, 4, 21));
    // Dropping 12 bytes in front and 16 behind leaves size - 28.
    const QByteArray ciphertext = box.bytes.mid(12, box.bytes.size() - 28);
    const QString in = writeFile(QStringLiteral("ct.bin"), ciphertext);
    QProcess p;
    p.start(openssl,
            {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-K"),
             box.keyHex(), QStringLiteral("-iv"), QString::fromLatin1(box.iv.toHex()) + QStringLiteral("00000002"),
             QStringLiteral("-nopad"), QStringLiteral("-in"), in});
    // QProcess buffers the output while it waits, so some 3 MiB cannot fill the pipe and block the
    // child.
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray cli = p.readAllStandardOutput();

    QByteArray ours;
    const QByteArray c0 = BoxArchiveDecryptor::initialCounter(box.iv);
    // Chunk offsets must be multiples of the 16-byte block for off / 16 to be exact: the second
    // chunk starts at 2097152 / 16 = block 131072. The last chunk may be shorter, as mid() stops
    // at the end.
    for (qint64 off = 0; off < ciphertext.size(); off += 2 * 1024 * 1024)
        ours += BoxArchiveDecryptor::decryptChunk(ciphertext.mid(off, 2 * 1024 * 1024),
                                                  AesCtr::counterAt(c0, quint64(off / 16)), box.key);
    EXPECT_EQ(cli.size(), ciphertext.size());
    // Compared as a bool so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(cli == ours);
    EXPECT_TRUE(cli == DemoBoxArchive::gzip(box.tar));
}
