#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include "study_pki.h"
#include "study_server.h"

struct TestCert {
    QSslCertificate certificate;
    QSslKey key;
    QList<QSslCertificate> chain; // the issuer, sent after the certificate

    StudyTls tls() const { return StudyTls{certificate, chain, key}; }
};

// Certificates for TLS tests over loopback, made once per test process: a root that tests hand to the client as
// its only trusted root, server certificates it signs, and the broken cases a client must refuse.
class TestPki {
public:
    static const TestPki &instance();

    QSslCertificate root() const;
    // An IP subjectAltName for the address, signed by the root; made on first use for any address.
    TestCert serverFor(const QString &ip) const;
    // For 127.0.0.1, signed by a second CA that nobody trusts.
    TestCert untrusted() const;
    // For 127.0.0.1, signed by the root, expired yesterday.
    TestCert expired() const;
    // Signed by the root, for "other.example" and 10.9.9.9 only.
    TestCert wrongHost() const;

private:
    TestPki();
    static TestCert issue(const StudyIdentity &issuer, const StudyLeafSpec &spec);

    StudyIdentity m_root;
    StudyIdentity m_otherCa;
    TestCert m_untrusted;
    TestCert m_expired;
    TestCert m_wrongHost;
    mutable QMutex m_mutex;
    mutable QHash<QString, TestCert> m_servers;
};
