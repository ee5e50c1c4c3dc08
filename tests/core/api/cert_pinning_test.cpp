#include "core/api/cert_pinning.h"

#include <QCryptographicHash>
#include <QSet>

#include <gtest/gtest.h>

namespace {
QString fingerprint(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

TEST(CertPinning, ProductionStoreHoldsExactlyTheSixRoots)
{
    const QSet<QString> expected = {
        // ISRG Root X1, X2
        QStringLiteral(
            "96:BC:EC:06:26:49:76:F3:74:60:77:9A:CF:28:C5:A7:CF:E8:A3:C0:AA:E1:1A:8F:FC:EE:05:C0:BD:DF:08:C6"),
        QStringLiteral(
            "69:72:9B:8E:15:A8:6E:FC:17:7A:57:AF:B7:17:1D:FC:64:AD:D2:8C:2F:CA:8C:F1:50:7E:34:45:3C:CB:14:70"),
        // GTS Root R1 .. R4
        QStringLiteral(
            "D9:47:43:2A:BD:E7:B7:FA:90:FC:2E:6B:59:10:1B:12:80:E0:E1:C7:E4:E4:0F:A3:C6:88:7F:FF:57:A7:F4:CF"),
        QStringLiteral(
            "8D:25:CD:97:22:9D:BF:70:35:6B:DA:4E:B3:CC:73:40:31:E2:4C:F0:0F:AF:CF:D3:2D:C7:6E:B5:84:1C:7E:A8"),
        QStringLiteral(
            "34:D8:A7:3E:E2:08:D9:BC:DB:0D:95:65:20:93:4B:4E:40:E6:94:82:59:6E:8B:6F:73:C8:42:6B:01:0A:6F:48"),
        QStringLiteral(
            "34:9D:FA:40:58:C5:E2:63:12:3B:39:8A:E7:95:57:3C:4E:13:13:C8:3F:E6:8F:93:55:6C:D5:E8:03:1B:3C:7D"),
    };
    const QList<QSslCertificate> roots = CertPinning::pinnedRoots();
    ASSERT_EQ(roots.size(), 6);
    QSet<QString> got;
    for (const QSslCertificate &root : roots) {
        got.insert(fingerprint(root));
        EXPECT_TRUE(root.isSelfSigned());
    }
    EXPECT_EQ(got, expected);

    const QSslConfiguration context = CertPinning::createSecurityContext(roots);
    QSet<QString> trusted;
    for (const QSslCertificate &root : context.caCertificates())
        trusted.insert(fingerprint(root));
    EXPECT_EQ(trusted, expected);
    EXPECT_EQ(context.peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST(CertPinning, BlocksAreJoinedByOneNewline)
{
    const QByteArray pem = CertPinning::pinnedRootsPem();
    EXPECT_EQ(pem.count("-----BEGIN CERTIFICATE-----"), 6);
    EXPECT_EQ(pem.count("-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----"), 5);
}
} // namespace
