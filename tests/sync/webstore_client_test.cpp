// The operator's client settings read from the machine-wide registry key.
#include "platform/registry.h"
#include "support/test_ca.h"
#include "support/test_env.h"
#include "sync/webstore_client.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

// Writes operator settings as text into the machine-wide registry key, loads them back through
// WebstoreClientSettings::fromRegistry and checks the outcome. Each test goes through read(),
// which fills the key and gathers the loader's complaints in errors, so a test can check both the
// settings and what was reported. The key is real shared state on the machine, so TearDown removes
// it after each test, even one that a failed ASSERT cut short.
class WebstoreClientSettingsTest : public ::testing::Test {
protected:
    void TearDown() override { key().remove(); }

    static RegistryKey key() { return RegistryKey(RegistryRoot::LocalMachine, WebstoreClientSettings::registryPath()); }

    WebstoreClientSettings read(const QMap<QString, QString>& values)
    {
        RegistryKey registry = key();
        EXPECT_TRUE(registry.create());
        for (auto it = values.begin(); it != values.end(); ++it)
            registry.writeString(it.key(), it.value());
        // Must come before the load: fromRegistry is handed no key object, so it can see the
        // values only through the registry itself.
        EXPECT_TRUE(registry.sync());
        return WebstoreClientSettings::fromRegistry(
            [this](const QString& message, quint32) { errors.append(message); });
    }

    // Grows with every read() and is not emptied there; a test that reads more than once has to
    // clear it in between.
    QStringList errors;
};

TEST_F(WebstoreClientSettingsTest, MissingValuesKeepTheDefaults)
{
    // The empty map still creates the key, so this covers a key without values, not an absent key.
    const WebstoreClientSettings settings = read({});
    const WebstoreClientSettings defaults;
    EXPECT_EQ(settings.hosts.secureFrontHost, defaults.hosts.secureFrontHost);
    EXPECT_EQ(settings.hosts.testDomainMarker, defaults.hosts.testDomainMarker);
    // Spelled out as two minutes (120000 ms) instead of compared with defaults, so a changed
    // default fails here.
    EXPECT_EQ(settings.http.timeout, std::chrono::milliseconds(std::chrono::minutes(2)));
    EXPECT_TRUE(settings.http.caCertificates.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WebstoreClientSettingsTest, GivenValuesReplaceThem)
{
    const test::TestCa ca = test::TestCa::makeCa();
    // TrustedCertificates holds the path of a PEM file, not the certificate text.
    const QString pem = test::writeFile(test::testHome(), QStringLiteral("operator-ca.pem"), ca.certificate().toPem());
    const WebstoreClientSettings settings = read({{QStringLiteral("SecureFrontHost"), QStringLiteral("edge%1.example")},
                                                  {QStringLiteral("TestDomainMarker"), QStringLiteral(".staging.")},
                                                  {QStringLiteral("TimeoutSeconds"), QStringLiteral("45")},
                                                  {QStringLiteral("TrustedCertificates"), pem}});
    // The %1 must come through unfilled.
    EXPECT_EQ(settings.hosts.secureFrontHost, QStringLiteral("edge%1.example"));
    EXPECT_EQ(settings.hosts.testDomainMarker, QStringLiteral(".staging."));
    // The registry value counts seconds, the setting milliseconds: "45" becomes 45000.
    EXPECT_EQ(settings.http.timeout, std::chrono::milliseconds(45000));
    EXPECT_EQ(settings.http.caCertificates, QList<QSslCertificate>{ca.certificate()});
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WebstoreClientSettingsTest, BadValuesAreReportedAndIgnored)
{
    // Zero, a negative number and text that is no number must each fall back to two minutes.
    for (const QString& timeout : {QStringLiteral("0"), QStringLiteral("-5"), QStringLiteral("two minutes")}) {
        errors.clear();
        const WebstoreClientSettings settings =
            read({{QStringLiteral("TimeoutSeconds"), timeout},
                  {QStringLiteral("TrustedCertificates"), test::testHome() + QStringLiteral("/missing.pem")}});
        EXPECT_EQ(settings.http.timeout, std::chrono::milliseconds(std::chrono::minutes(2))) << timeout.toStdString();
        EXPECT_TRUE(settings.http.caCertificates.isEmpty());
        // ASSERT, because the lines below index both entries; the timeout's message comes first,
        // then the certificate file's.
        ASSERT_EQ(errors.size(), 2);
        EXPECT_TRUE(errors[0].contains(timeout));
        EXPECT_TRUE(errors[1].contains(QStringLiteral("missing.pem")));
    }
}

}  // namespace
}  // namespace qmx
