/*
 * Keeps a demo certificate authority and one server certificate per host as PEM files in a folder,
 * reusing what still holds and making the rest anew. The CA is settled first, because the host
 * certificates are signed by it and checked against it. A pair that cannot be made or saved ends
 * the whole load without a result. Once loaded, the object works from memory: tlsFor hands out
 * certificate, chain and key without touching the files.
 */
#include "study_demo_ca.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr auto kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Made again this long before they expire, so a running service never serves an expired certificate.
constexpr qint64 kCaMarginDays = 30;
constexpr qint64 kHostMarginDays = 7;

// The certificate must already be in force and outlast the margin: with 30 days, a CA that expires
// in 29 is turned down although it is still valid today.
bool validFor(const QSslCertificate &certificate, qint64 marginDays)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return certificate.effectiveDate() <= now && certificate.expiryDate() > now.addDays(marginDays);
}
} // namespace

std::optional<StudyDemoCa> StudyDemoCa::loadOrCreate(const QString &folder, const QStringList &hosts, QString *error)
{
    const QDir dir(folder);
    // The permissions are set on every load, so a folder that already existed with wider access is
    // narrowed to its owner.
    if (!dir.mkpath(QStringLiteral(".")) || !QFile::setPermissions(dir.absolutePath(), kPrivateFolder)) {
        *error = QStringLiteral("cannot create the state folder ") + dir.absolutePath();
        return std::nullopt;
    }

    StudyDemoCa result;
    result.m_caPath = dir.absoluteFilePath(QStringLiteral("demo-ca.pem"));
    const QString caKeyPath = dir.absoluteFilePath(QStringLiteral("demo-ca.key"));
    const QDateTime now = QDateTime::currentDateTimeUtc();

    bool newCa = false;
    if (auto ca = read(result.m_caPath, caKeyPath); ca && validFor(ca->certificate, kCaMarginDays)) {
        result.m_ca = *ca;
    } else {
        result.m_ca = StudyPki::makeAuthority(QStringLiteral("Torvane local study service demo CA"), now.addDays(-1),
                                              now.addYears(10));
        if (result.m_ca.isNull() || !write(result.m_ca, result.m_caPath, caKeyPath, error))
            return std::nullopt;
        // The stored host certificates were signed by the CA just replaced, so the loop below does
        // not even read them.
        newCa = true;
    }

    for (const QString &host : hosts) {
        const QString base = dir.absoluteFilePath(QStringLiteral("host-") + host);
        const QString certificatePath = base + QStringLiteral(".pem");
        const QString keyPath = base + QStringLiteral(".key");
        auto identity = newCa ? std::nullopt : read(certificatePath, keyPath);
        // The signature check catches a run that ended after the new CA was saved but before all
        // hosts were: on the next start newCa is false, yet the old host files no longer fit.
        if (!identity || !validFor(identity->certificate, kHostMarginDays) ||
            !StudyPki::isSignedBy(identity->certificate, result.m_ca.certificate)) {
            identity = StudyPki::makeServer(result.m_ca, {host, {host}, {}, now.addDays(-1), now.addDays(397)});
            if (identity->isNull() || !write(*identity, certificatePath, keyPath, error))
                return std::nullopt;
        }
        result.m_hosts.insert(host, *identity);
    }
    return result;
}

QString StudyDemoCa::caPath() const
{
    return m_caPath;
}

StudyTls StudyDemoCa::tlsFor(const QString &host) const
{
    // An unknown host gives a null certificate and key, which StudyServer::setTls counts as no TLS
    // at all.
    const StudyIdentity identity = m_hosts.value(host);
    return StudyTls{identity.certificate, {m_ca.certificate}, identity.key};
}

std::optional<StudyIdentity> StudyDemoCa::read(const QString &certificatePath, const QString &keyPath)
{
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    StudyIdentity identity{QSslCertificate(certificateFile.readAll(), QSsl::Pem),
                           QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey)};
    // Both files may parse and still come from different writes, so the key is compared with the
    // certificate too.
    if (identity.isNull() || !StudyPki::keyMatches(identity))
        return std::nullopt;
    return identity;
}

bool StudyDemoCa::write(const StudyIdentity &identity, const QString &certificatePath, const QString &keyPath,
                        QString *error)
{
    // QSaveFile puts the bytes in a temporary file and renames it on commit, so a failed write
    // leaves the previous file whole. Permissions are narrowed before the first byte goes in.
    const auto save = [error](const QString &path, const QByteArray &bytes) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFile) ||
            file.write(bytes) != bytes.size() || !file.commit() || !QFile::setPermissions(path, kPrivateFile)) {
            *error = QStringLiteral("cannot write ") + path;
            return false;
        }
        return true;
    };
    // The key first: a certificate on disk without its key would be read as broken and made again anyway.
    return save(keyPath, identity.key.toPem()) && save(certificatePath, identity.certificate.toPem());
}
