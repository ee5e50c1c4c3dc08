/*
 * Makes and checks X.509 certificates with OpenSSL and exchanges them with callers as Qt objects.
 * Both makers take the same path: a new key, the common fields, the issuer name, the extensions
 * and last the signature, which covers everything set before it. Qt keys and certificates cross
 * into OpenSSL as PEM or DER, and results return as PEM. Owning pointers hold the OpenSSL objects,
 * so an early return frees them, and a failed step ends in a null identity or false.
 */
#include "study_pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {
// The free function is part of the type, so these pointers store no function pointer and need no
// deleter argument when they are built.
template<auto Free> struct Deleter {
    template<typename T> void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using BigNumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// The memory behind data belongs to the BIO. QByteArray copies it, so the result may outlive the
// BIO.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

KeyPtr newKey()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

// A null key has an empty PEM, from which OpenSSL reads nothing, so the result is null. The BIO
// only refers to the bytes of pem, which therefore has to be declared first and destroyed last.
KeyPtr readKey(const QSslKey &key)
{
    const QByteArray pem = key.toPem();
    BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

CertPtr readCertificate(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    // d2i_X509 moves the pointer it is given past the bytes it has read, hence a separate
    // variable.
    const auto *data = reinterpret_cast<const unsigned char *>(der.constData());
    return CertPtr(d2i_X509(nullptr, &data, static_cast<long>(der.size())));
}

// The value uses OpenSSL's configuration syntax, such as "critical,CA:FALSE". The context supplies
// the subject and issuer from which key identifiers are computed.
bool addExtension(X509 *certificate, X509V3_CTX *context, int nid, const QByteArray &value)
{
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.constData());
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
    X509_EXTENSION_free(extension);
    return added;
}

bool setName(X509_NAME *name, const QString &commonName)
{
    const QByteArray organisation = "Torvane local study service";
    const QByteArray cn = commonName.toUtf8();
    // The first -1 lets OpenSSL measure the text itself; the last two arguments append the entry
    // as a new part of the name. OpenSSL refuses a common name of more than 64 characters.
    return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char *>(organisation.constData()), -1, -1,
                                      0) == 1 &&
           X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0) == 1;
}

// The common part of every certificate: version 3, a random serial, the validity and the subject's key.
CertPtr newCertificate(EVP_PKEY *subjectKey, const QString &commonName, const QDateTime &notBefore,
                       const QDateTime &notAfter)
{
    CertPtr certificate(X509_new());
    // The version field counts from zero: 2 stands for version 3, the one that allows extensions.
    if (!certificate || X509_set_version(certificate.get(), 2) != 1)
        return nullptr;
    BigNumPtr serial(BN_new());
    // 127 random bits: positive and unique enough that clients never see two certificates with one serial.
    if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
        return nullptr;
    if (!ASN1_TIME_set(X509_getm_notBefore(certificate.get()), notBefore.toSecsSinceEpoch()) ||
        !ASN1_TIME_set(X509_getm_notAfter(certificate.get()), notAfter.toSecsSinceEpoch()))
        return nullptr;
    // The certificate takes its own reference to the key, so the caller still owns subjectKey and
    // has to free it.
    if (X509_set_pubkey(certificate.get(), subjectKey) != 1 ||
        !setName(X509_get_subject_name(certificate.get()), commonName))
        return nullptr;
    return certificate;
}

// Signs with one key and returns the other beside the certificate. For an authority both are the
// same; for a server the issuer's key signs and the server's own key is returned. Extensions added
// after this point would break the signature.
StudyIdentity finish(X509 *certificate, EVP_PKEY *signingKey, EVP_PKEY *subjectKey)
{
    if (X509_sign(certificate, signingKey, EVP_sha256()) <= 0)
        return StudyIdentity();
    BioPtr certificateBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_X509(certificateBio.get(), certificate) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), subjectKey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return StudyIdentity();
    StudyIdentity identity;
    identity.certificate = QSslCertificate(bioBytes(certificateBio.get()), QSsl::Pem);
    identity.key = QSslKey(bioBytes(keyBio.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    return identity;
}
} // namespace

StudyIdentity StudyPki::makeAuthority(const QString &commonName, const QDateTime &notBefore, const QDateTime &notAfter)
{
    const KeyPtr key = newKey();
    if (!key)
        return StudyIdentity();
    const CertPtr certificate = newCertificate(key.get(), commonName, notBefore, notAfter);
    // Issuer and subject are the same name, which marks the certificate as self-signed and the end
    // of a chain.
    if (!certificate || X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get())) != 1)
        return StudyIdentity();
    X509V3_CTX context;
    // The key identifier "hash" is computed from the subject's public key, so newCertificate must
    // have set that key before the extensions are made.
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    if (!addExtension(certificate.get(), &context, NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(certificate.get(), &context, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(certificate.get(), &context, NID_subject_key_identifier, "hash"))
        return StudyIdentity();
    return finish(certificate.get(), key.get(), key.get());
}

StudyIdentity StudyPki::makeServer(const StudyIdentity &issuer, const StudyLeafSpec &spec)
{
    const KeyPtr issuerKey = readKey(issuer.key);
    const CertPtr issuerCertificate = readCertificate(issuer.certificate);
    const KeyPtr key = newKey();
    // A null issuer identity ends here as well, since its empty PEM and DER give null pointers.
    if (!issuerKey || !issuerCertificate || !key)
        return StudyIdentity();
    const CertPtr certificate = newCertificate(key.get(), spec.commonName, spec.notBefore, spec.notAfter);
    // Clients look for the parent by name, so this must equal the issuer's subject exactly.
    if (!certificate || X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuerCertificate.get())) != 1)
        return StudyIdentity();

    QByteArrayList names;
    for (const QString &ip : spec.ipAddresses)
        names.append("IP:" + ip.toLatin1());
    for (const QString &dns : spec.dnsNames)
        names.append("DNS:" + dns.toLatin1());

    X509V3_CTX context;
    X509V3_set_ctx(&context, issuerCertificate.get(), certificate.get(), nullptr, nullptr, 0);
    // "keyid:always" fails when the issuer has no subject key identifier, so an issuer needs the
    // one makeAuthority adds. Without any names the subjectAltName extension is left out.
    if (!addExtension(certificate.get(), &context, NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(certificate.get(), &context, NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
        !addExtension(certificate.get(), &context, NID_ext_key_usage, "serverAuth") ||
        !addExtension(certificate.get(), &context, NID_subject_key_identifier, "hash") ||
        !addExtension(certificate.get(), &context, NID_authority_key_identifier, "keyid:always") ||
        (!names.isEmpty() && !addExtension(certificate.get(), &context, NID_subject_alt_name, names.join(','))))
        return StudyIdentity();
    return finish(certificate.get(), issuerKey.get(), key.get());
}

// Looks at the signature alone, not at dates, names or the CA flag; loadOrCreate therefore checks
// the dates separately.
bool StudyPki::isSignedBy(const QSslCertificate &certificate, const QSslCertificate &issuer)
{
    const CertPtr subject = readCertificate(certificate);
    const CertPtr authority = readCertificate(issuer);
    if (!subject || !authority)
        return false;
    // This key is borrowed from authority and must not be freed here.
    EVP_PKEY *issuerKey = X509_get0_pubkey(authority.get());
    return issuerKey && X509_verify(subject.get(), issuerKey) == 1;
}

// Compares the public half of the key with the one in the certificate; a part that is null or
// cannot be read gives false.
bool StudyPki::keyMatches(const StudyIdentity &identity)
{
    const CertPtr certificate = readCertificate(identity.certificate);
    const KeyPtr key = readKey(identity.key);
    return certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
}
