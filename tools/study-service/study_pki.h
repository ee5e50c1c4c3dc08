#pragma once

#include <QDateTime>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

// A certificate with its private key (EC P-256).
struct StudyIdentity {
    QSslCertificate certificate;
    QSslKey key;

    bool isNull() const { return certificate.isNull() || key.isNull(); }
};

struct StudyLeafSpec {
    QString commonName;
    QStringList ipAddresses; // subjectAltName IP entries
    QStringList dnsNames;    // subjectAltName DNS entries
    QDateTime notBefore;
    QDateTime notAfter;
};

// Certificates made with OpenSSL for loopback services: authorities and server certificates they sign.
// A failure gives a null identity.
class StudyPki {
public:
    static StudyIdentity makeAuthority(const QString &commonName, const QDateTime &notBefore,
                                       const QDateTime &notAfter);
    static StudyIdentity makeServer(const StudyIdentity &issuer, const StudyLeafSpec &spec);
    // True when the issuer's key signed the certificate.
    static bool isSignedBy(const QSslCertificate &certificate, const QSslCertificate &issuer);
    // True when the key belongs to the certificate.
    static bool keyMatches(const StudyIdentity &identity);
};
