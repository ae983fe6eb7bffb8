/*
 * Checks how a store address, an optional domain, the command line and a drawn host number become
 * the endpoint URL, and how that URL and the user agent are put on a request. An ordinary store is
 * reached over https through a front host, with the store's address as the path. A store that
 * contains the test marker is contacted directly over http, unless the command line enforces
 * https. Most combinations are rows of one table; the separate tests cover an empty marker, a
 * front host without a number and the default draw.
 */
#include "platform/qt_printers.h"
#include "sync/webstore_url.h"

#include <QNetworkRequest>
#include <QSet>
#include <gtest/gtest.h>

namespace qmx {
namespace {

struct QualifyCase {
    const char* name;
    const char* profileStore;
    const char* domain;
    const char* commandLine;  // one parameter or none
    // What the injected draw returns; it replaces %1 in the front host's name and has no effect on
    // a store contacted directly.
    int frontHost;
    const char* expected;
};

void PrintTo(const QualifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class QualifyRemoteURLCases : public ::testing::TestWithParam<QualifyCase> {};

// The draw is injected, so each row has one exact answer instead of one of two.
TEST_P(QualifyRemoteURLCases, BuildsTheEndpoint)
{
    TQmxWebstoreSetting setting;
    setting.WebstoreURL = QString::fromUtf8(GetParam().profileStore);
    // An empty text stands for no parameter at all, so the command line gets an empty list and not
    // a list with one empty entry.
    const QString parameter = QString::fromUtf8(GetParam().commandLine);
    const RemoteURLQualifier qualifier(setting, WebstoreHosts{QStringLiteral("front%1.example.net"), QStringLiteral("127.0.0.1")},
                                       CommandLine(parameter.isEmpty() ? QStringList() : QStringList{parameter}),
                                       [host = GetParam().frontHost] { return host; });
    // Converted to std::string, so that the comparison with the const char* goes by content.
    EXPECT_EQ(qualifier.QualifyRemoteURL(QStringLiteral("soap.asp"), QString::fromUtf8(GetParam().domain)).toStdString(),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QualifyRemoteURLCases,
    ::testing::Values(
        QualifyCase{"StoreThroughFrontHost1", "shop.example.com/store/", "", "", 1,
                    "https://front1.example.net/shop.example.com/store/soap.asp"},
        QualifyCase{"StoreThroughFrontHost2", "shop.example.com/store/", "", "", 2,
                    "https://front2.example.net/shop.example.com/store/soap.asp"},
        QualifyCase{"GivenDomainWins", "shop.example.com/store/", "other.example.org/store/", "", 1,
                    "https://front1.example.net/other.example.org/store/soap.asp"},
        QualifyCase{"TestStoreDirectOverHttp", "127.0.0.1:8443/store/", "", "", 1, "http://127.0.0.1:8443/store/soap.asp"},
        QualifyCase{"TestStoreEnforceHttps", "127.0.0.1:8443/store/", "", "/EnforceHTTPS", 2,
                    "https://127.0.0.1:8443/store/soap.asp"},
        QualifyCase{"EnforceHttpsLeavesStoresAlone", "shop.example.com/store/", "", "-enforcehttps", 1,
                    "https://front1.example.net/shop.example.com/store/soap.asp"},
        // Addresses as they were typed name the store by the store-address rule.
        QualifyCase{"TypedProfileStore", "Shop.Example", "", "", 1,
                    "https://front1.example.net/shop.example/store/soap.asp"},
        QualifyCase{"TypedProfileStoreWithScheme", "https://Shop.Example/", "", "", 2,
                    "https://front2.example.net/shop.example/store/soap.asp"},
        QualifyCase{"TypedDomain", "shop.example.com/store/", "HTTP://Other.Example.org/web", "", 1,
                    "https://front1.example.net/other.example.org/web/store/soap.asp"},
        QualifyCase{"TypedTestStore", "http://127.0.0.1:8443", "", "", 1, "http://127.0.0.1:8443/store/soap.asp"}),
    [](const auto& info) { return std::string(info.param.name); });

// Any text contains the empty string, so a bare substring test would take every store for the test
// store and contact it directly over http.
TEST(QualifyRemoteURL, EmptyTestMarkerMarksNoStore)
{
    TQmxWebstoreSetting setting;
    setting.WebstoreURL = QStringLiteral("shop.example.com/store/");
    const RemoteURLQualifier qualifier(setting, WebstoreHosts{QStringLiteral("front%1.example.net"), QString()},
                                       CommandLine({}), [] { return 1; });
    EXPECT_EQ(qualifier.QualifyRemoteURL(QStringLiteral("soap.asp")),
              QStringLiteral("https://front1.example.net/shop.example.com/store/soap.asp"));
}

// The draw gives 2, but with no %1 to replace, the host is used exactly as given.
TEST(QualifyRemoteURL, AFrontHostWithoutANumberIsTheOnlyOne)
{
    TQmxWebstoreSetting setting;
    setting.WebstoreURL = QStringLiteral("shop.example/store/");
    const RemoteURLQualifier qualifier(setting, WebstoreHosts{QStringLiteral("127.0.0.1:8443"), QString()},
                                       CommandLine({}), [] { return 2; });
    EXPECT_EQ(qualifier.QualifyRemoteURL(QStringLiteral("soap.asp")),
              QStringLiteral("https://127.0.0.1:8443/shop.example/store/soap.asp"));
}

TEST(QualifyRemoteURL, DrawsBothFrontHostsByDefault)
{
    TQmxWebstoreSetting setting;
    setting.WebstoreURL = QStringLiteral("shop.example.com/store/");
    // No draw function is passed, so this is the one test that uses the built-in draw.
    const RemoteURLQualifier qualifier(setting, WebstoreHosts{QStringLiteral("front%1"), QStringLiteral("marker")},
                                       CommandLine({}));
    QSet<QString> seen;
    // Stops as soon as two different URLs are seen. With an even draw, 200 equal results in a row
    // have a chance of 2^-199, so the limit ends a broken draw without making the test flaky. A
    // host outside the expected pair fails the set comparison.
    for (int i = 0; i < 200 && seen.size() < 2; ++i)
        seen.insert(qualifier.QualifyRemoteURL(QStringLiteral("soap.asp")));
    EXPECT_EQ(seen, (QSet<QString>{QStringLiteral("https://front1/shop.example.com/store/soap.asp"),
                                   QStringLiteral("https://front2/shop.example.com/store/soap.asp")}));
}

// The first call passes an empty URL and must keep the request's own; the second must replace it.
// The user agent is checked after the first call, so it is set even when the URL is left alone.
TEST(PrepareHTTPObj, SetsUrlUnlessEmptyAndTheUserAgent)
{
    QNetworkRequest request(QUrl(QStringLiteral("https://kept.example/")));
    PrepareHTTPObj(request, QString(), QStringLiteral("1.2.3 Build 4"));
    EXPECT_EQ(request.url(), QUrl(QStringLiteral("https://kept.example/")));
    EXPECT_EQ(request.header(QNetworkRequest::UserAgentHeader).toString(), QStringLiteral("Qmx Sync 1.2.3 Build 4"));
    PrepareHTTPObj(request, QStringLiteral("https://support.example/upload"), QStringLiteral("1.2.3 Build 4"));
    EXPECT_EQ(request.url(), QUrl(QStringLiteral("https://support.example/upload")));
}

}  // namespace
}  // namespace qmx
