#include "support/test_ca.h"

#include <QRandomGenerator>
#include <QString>
#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <utility>

namespace qmx::test {
namespace {
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

constexpr long kValidBeforeNow = 3600;
constexpr long kValidAfterNow = 30L * 24 * 3600;

void check(bool ok, const char* step)
{
    if (!ok)
        throw std::runtime_error(std::string("test CA: ") + step + " failed");
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

QByteArray certificatePem(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate output");
    return bioText(bio.get());
}

QByteArray keyPem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key output");
    return bioText(bio.get());
}

CertPtr readCertificate(const QByteArray& pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "certificate input");
    return cert;
}

KeyPtr readKey(const QByteArray& pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "key input");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension != nullptr, "extension");
    check(X509_add_ext(cert, extension.get(), -1) == 1, "adding an extension");
}

// A certificate for the key with the subject's common name, not yet signed; a null issuer
// makes it its own issuer.
CertPtr newCertificate(EVP_PKEY* key, const QString& commonName, X509* issuer)
{
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate allocation");
    check(X509_set_version(cert.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()),
                                 qint64(QRandomGenerator::global()->bounded(1, 0x7fffffff))) == 1,
          "serial number");
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kValidBeforeNow) != nullptr, "start date");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidAfterNow) != nullptr, "end date");
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()),
                                     -1, -1, 0) == 1,
          "subject");
    check(X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) == 1, "issuer");
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    return cert;
}
}  // namespace

TestCert::TestCert(QByteArray certificatePem, QByteArray keyPem)
    : m_certificatePem(std::move(certificatePem)), m_keyPem(std::move(keyPem))
{
}

QSslCertificate TestCert::certificate() const
{
    return QSslCertificate(m_certificatePem, QSsl::Pem);
}

QSslKey TestCert::key() const
{
    return QSslKey(m_keyPem, QSsl::Ec, QSsl::Pem);
}

TestCa::TestCa(TestCert ca) : m_ca(std::move(ca)) {}

TestCa TestCa::makeCa()
{
    KeyPtr key = newKey();
    const QString name = QStringLiteral("Qmx Test CA %1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    CertPtr cert = newCertificate(key.get(), name, nullptr);
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing the CA");
    return TestCa(TestCert(certificatePem(cert.get()), keyPem(key.get())));
}

TestCert TestCa::issueServerCert(const char* alternativeNames) const
{
    CertPtr caCert = readCertificate(m_ca.certificatePem());
    KeyPtr caKey = readKey(m_ca.keyPem());
    KeyPtr key = newKey();
    CertPtr cert = newCertificate(key.get(), QStringLiteral("localhost"), caCert.get());
    addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), caCert.get(), NID_subject_alt_name, alternativeNames);
    addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "signing the server certificate");
    return TestCert(certificatePem(cert.get()), keyPem(key.get()));
}

}  // namespace qmx::test
