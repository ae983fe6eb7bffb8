#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

namespace qmx::test {

// A certificate with its private key (EC P-256), both kept as PEM.
class TestCert {
public:
    TestCert(QByteArray certificatePem, QByteArray keyPem);

    const QByteArray& certificatePem() const { return m_certificatePem; }
    const QByteArray& keyPem() const { return m_keyPem; }
    QSslCertificate certificate() const;
    QSslKey key() const;

private:
    QByteArray m_certificatePem;
    QByteArray m_keyPem;
};

// A throw-away certificate authority made at test time, so that TLS tests run against a
// server whose chain the client really verifies. Each CA has a fresh key and name: a client
// that trusts one CA rejects the certificates of another.
class TestCa {
public:
    // A new self-signed CA certificate, valid from an hour ago for 30 days. Raises
    // std::runtime_error when OpenSSL fails.
    static TestCa makeCa();

    // A server certificate signed by this CA for the IP address 127.0.0.1 and the host name
    // localhost (or the names given, in OpenSSL's subjectAltName form), valid for the same period.
    TestCert issueServerCert(const char* alternativeNames = "IP:127.0.0.1,DNS:localhost") const;

    const TestCert& caCert() const { return m_ca; }
    QSslCertificate certificate() const { return m_ca.certificate(); }

private:
    explicit TestCa(TestCert ca);
    TestCert m_ca;
};

}  // namespace qmx::test
