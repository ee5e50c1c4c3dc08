/*
 * Asks for random byte strings of several lengths and checks the length, the absence of repeats
 * and the results for zero and negative counts.
 */
#include "core/util/crypto/secure_random.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(SecureRandomTest, GivesTheCountAskedForAndNeverTheSameBytesTwice)
{
    QSet<QByteArray> seen;
    for (int count : {1, 12, 16, 32, 4096}) {
        const CryptoResult<QByteArray> bytes = SecureRandom::bytes(count);
        ASSERT_TRUE(bytes.ok()) << count;
        EXPECT_EQ(bytes->size(), count);
        // One byte has just 256 values, so chance repeats are ordinary there; with 12 bytes (96
        // bits) a repeat is practically impossible.
        if (count >= 12) {
            EXPECT_FALSE(seen.contains(*bytes)) << count;
            seen.insert(*bytes);
            EXPECT_NE(*bytes, *SecureRandom::bytes(count)) << count;
        }
    }
    EXPECT_TRUE(SecureRandom::bytes(0)->isEmpty());
    ASSERT_FALSE(SecureRandom::bytes(-1).ok());
    EXPECT_EQ(SecureRandom::bytes(-1).error().kind, CryptoError::Kind::BadInput);
}
