/*
 * Compares SHA-256 results with known digests, taken in one call and through an object fed piece
 * by piece. Each case of the table goes through both paths, so a mistake in block buffering shows
 * up as a difference between them. The object's order of calls is also checked: updates first,
 * then one finish.
 */
#include "core/util/crypto/sha256.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Known digests: the empty message, and the examples of FIPS 180-2 ("abc", the 448-bit message, 1,000,000 × "a").
struct DigestCase {
    const char *name;
    QByteArray message;
    const char *digestHex;
};

const DigestCase kCases[] = {
    {"Empty", QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", QByteArray("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks", QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionA", QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class Sha256Test : public ::testing::TestWithParam<DigestCase> {};
} // namespace

TEST_P(Sha256Test, IncrementalDigestEqualsTheOneShotDigest)
{
    const DigestCase &c = GetParam();
    const CryptoResult<QByteArray> oneShot = Sha256::of(c.message);
    ASSERT_TRUE(oneShot.ok());
    EXPECT_EQ(oneShot->toHex(), QByteArray(c.digestHex));

    // Byte by byte (short messages), and in pieces of uneven sizes that cross the 64-byte blocks.
    const std::vector<std::vector<qsizetype>> cuttings = {{1}, {63, 1, 65}, {4096, 1, 999}};
    for (const std::vector<qsizetype> &sizes : cuttings) {
        // The million-byte message skips the one-byte cutting, which would take a million update
        // calls; the other two cuttings still cover it.
        if (sizes.size() == 1 && c.message.size() > 100000)
            continue;
        Sha256 hash;
        qsizetype at = 0;
        // The empty message makes no pass, so finish() is then called on a hash that got no update
        // at all.
        for (size_t i = 0; at < c.message.size(); ++i) {
            // Sizes repeat in a cycle and the last piece is cut to what is left: {63, 1, 65} ends
            // its pieces at bytes 63, 64, 129 and 192, while the 56-byte message goes in whole.
            const qsizetype n = std::min(sizes[i % sizes.size()], c.message.size() - at);
            hash.update(c.message.constData() + at, n);
            at += n;
        }
        const CryptoResult<QByteArray> digest = hash.finish();
        ASSERT_TRUE(digest.ok());
        EXPECT_EQ(digest->toHex(), QByteArray(c.digestHex)) << "first piece " << sizes.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Fips180, Sha256Test, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Sha256Test, AFinishedHashTakesNoMore)
{
    Sha256 hash;
    hash.update(QByteArray("abc"));
    ASSERT_TRUE(hash.finish().ok());
    // The late update reports nothing itself; the error comes out of the next finish().
    hash.update(QByteArray("more"));
    const CryptoResult<QByteArray> again = hash.finish();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, CryptoError::Kind::Failed);
}
