#include "sync/support_upload.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace qmx {
namespace {

struct DomainCase {
    QString address;
    QString domain;
};

TEST(SupportUpload, StoreDomainIsTheLowerCaseHostOnly)
{
    const std::vector<DomainCase> cases{
        {QStringLiteral("www.Shop.com"), QStringLiteral("www.shop.com")},
        {QStringLiteral("  WWW.SHOP.COM/store/  "), QStringLiteral("www.shop.com")},
        {QStringLiteral("https://shop.com/store/"), QStringLiteral("shop.com")},
        {QStringLiteral("HTTP://Shop.com/a/b"), QStringLiteral("shop.com")},
        {QString(), QString()},
    };
    for (const DomainCase& c : cases)
        EXPECT_EQ(supportStoreDomain(c.address), c.domain) << c.address.toStdString();
}

TEST(SupportUpload, AuthCodeIsTheUpperCaseMd5OfTextAndDomain)
{
    const QString code = supportAuthCode(QStringLiteral("abcdefghijklmnopqr"), QStringLiteral("shop.com"));
    EXPECT_EQ(code, QString::fromLatin1(QCryptographicHash::hash("abcdefghijklmnopqrshop.com", QCryptographicHash::Md5)
                                            .toHex()
                                            .toUpper()));
    EXPECT_EQ(code.size(), 32);
}

struct UrlCase {
    QString domain;
    QString url;
};

TEST(SupportUpload, UrlGoesToThePortalOrForTestStoresToTheTestPortal)
{
    SupportPortalSettings settings;
    settings.portalHost = QStringLiteral("portal.example");
    settings.testPortalHost = QStringLiteral("portal.test.example");
    settings.testDomainMarker = QStringLiteral(".qmxtest.");
    const std::vector<UrlCase> cases{
        {QStringLiteral("shop.com"),
         QStringLiteral("https://portal.example/support/uploads/?domain=shop.com&edition=RMSSO&authcode=AB12")},
        {QStringLiteral("a.qmxtest.net"),
         QStringLiteral("http://portal.test.example/support/uploads/?domain=a.qmxtest.net&edition=RMSSO&authcode=AB12")},
    };
    for (const UrlCase& c : cases)
        EXPECT_EQ(supportUploadUrl(settings, c.domain, QStringLiteral("RMSSO"), QStringLiteral("AB12")).toString(), c.url);

    settings.enforceHttps = true;
    EXPECT_TRUE(supportUploadUrl(settings, QStringLiteral("a.qmxtest.net"), {}, {}).toString().startsWith(
        QStringLiteral("https://portal.test.example/")));

    // Without a marker no store is a test store.
    settings.testDomainMarker.clear();
    EXPECT_TRUE(supportUploadUrl(settings, QStringLiteral("a.qmxtest.net"), {}, {}).toString().startsWith(
        QStringLiteral("https://portal.example/")));
}

}  // namespace
}  // namespace qmx
