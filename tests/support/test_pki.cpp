/*
 * Builds two certificate authorities and the fixed bad certificates once, in the constructor, and
 * issues good server certificates on demand. Any failure to make one throws, so a test never goes
 * on with an empty certificate.
 */
#include "support/test_pki.h"

#include <QDateTime>
#include <QMutexLocker>

#include <stdexcept>

namespace {
QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

StudyIdentity authority(const QString &name)
{
    // Starting a day back makes the certificate valid at once.
    StudyIdentity ca = StudyPki::makeAuthority(name, now().addDays(-1), now().addDays(30));
    if (ca.isNull())
        throw std::runtime_error("the test PKI could not make a CA");
    return ca;
}
} // namespace

const TestPki &TestPki::instance()
{
    // Initialised on first use, also under concurrent calls; if the constructor throws, the next
    // call tries again.
    static const TestPki pki;
    return pki;
}

TestPki::TestPki()
    : m_root(authority(QStringLiteral("Torvane test root")))
    , m_otherCa(authority(QStringLiteral("Torvane untrusted test CA")))
{
    const QString loopback = QStringLiteral("127.0.0.1");
    m_untrusted = issue(m_otherCa, {loopback, {loopback}, {}, now().addDays(-1), now().addDays(30)});
    // Issuer and address are right, so the dates alone, from three days ago to yesterday, make it
    // fail.
    m_expired = issue(m_root, {loopback, {loopback}, {}, now().addDays(-3), now().addDays(-1)});
    // Issuer and dates are good; only the names differ from the loopback address.
    m_wrongHost = issue(m_root, {QStringLiteral("other.example"),
                                 {QStringLiteral("10.9.9.9")},
                                 {QStringLiteral("other.example")},
                                 now().addDays(-1),
                                 now().addDays(30)});
}

TestCert TestPki::issue(const StudyIdentity &issuer, const StudyLeafSpec &spec)
{
    const StudyIdentity identity = StudyPki::makeServer(issuer, spec);
    if (identity.isNull())
        throw std::runtime_error("the test PKI could not make a certificate");
    return TestCert{identity.certificate, identity.key, {issuer.certificate}};
}

QSslCertificate TestPki::root() const
{
    return m_root.certificate;
}

TestCert TestPki::serverFor(const QString &ip) const
{
    // Guards the lookup and the insertion together. The result is copied out before the lock is
    // released.
    const QMutexLocker lock(&m_mutex);
    auto found = m_servers.find(ip);
    if (found == m_servers.end())
        found = m_servers.insert(ip, issue(m_root, {ip, {ip}, {}, now().addDays(-1), now().addDays(30)}));
    return *found;
}

TestCert TestPki::untrusted() const
{
    return m_untrusted;
}

TestCert TestPki::expired() const
{
    return m_expired;
}

TestCert TestPki::wrongHost() const
{
    return m_wrongHost;
}
