#include "dao/web_order_header.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// What the SQL Server and MySQL plugins both store of an order's XML.
struct HeaderCase {
    const char* name;
    const char* xml;
    const char* fullName;
    const char* company;
    const char* shipState;
    const char* shipping;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebOrderHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WebOrderHeaderTest, ReadsTheFactsOfTheOrder)
{
    const HeaderCase& c = GetParam();
    TQuillmartWebOrder order;
    order.Number = QStringLiteral("W-5");
    order.ExchangeID = 9;
    order.Data = QString::fromUtf8(c.xml);
    QStringList lines;
    const TQuillmartWebOrderDetails details =
        parseWebOrderHeader(order, [&lines](const QString& line) { lines.append(line); });
    EXPECT_EQ(details.ExchangeID, 9);
    EXPECT_EQ(details.ReferenceNumber, QStringLiteral("W-5"));
    EXPECT_EQ(details.CustomerFullName, QString::fromUtf8(c.fullName));
    EXPECT_EQ(details.CompanyName, QString::fromUtf8(c.company));
    EXPECT_EQ(details.ShipState, QString::fromUtf8(c.shipState));
    EXPECT_EQ(details.ShippingMethodName, QString::fromUtf8(c.shipping));
    EXPECT_FALSE(lines.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebOrderHeaderTest,
    ::testing::Values(
        HeaderCase{"TheLaterOfTwoBillAddressesWins",
                   R"(<Order><Shipping>Post</Shipping>)"
                   R"(<AddressInfo type="BILL"><Company>First Co</Company><Name><Full>First</Full></Name></AddressInfo>)"
                   R"(<AddressInfo type="SHIP"><State>NY</State><Company>Ship Co</Company></AddressInfo>)"
                   R"(<AddressInfo type="bill"><Company>Later Co</Company><Name><Full>Later</Full></Name></AddressInfo>)"
                   R"(</Order>)",
                   "Later", "Later Co", "NY", "Post"},
        HeaderCase{"ALaterBillWithoutNameKeepsTheName",
                   R"(<Order><AddressInfo type="BILL"><Company>A</Company><Name><Full>Named</Full></Name></AddressInfo>)"
                   R"(<AddressInfo type="Bill"><Company>B</Company></AddressInfo></Order>)",
                   "Named", "B", "", ""},
        HeaderCase{"TheShipStateOfTheLaterShipAddress",
                   R"(<Order><AddressInfo type="ship"><State>CA</State></AddressInfo>)"
                   R"(<AddressInfo type="SHIP"><State>TX</State></AddressInfo></Order>)",
                   "", "", "TX", ""},
        HeaderCase{"NotXmlKeepsTheStartValues", "not xml", "", "", "", "?"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(WebOrderHeader, TheSourceComesFromSourceThenAmazonThenDomain)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(R"(<r><a source="" amazonorderid="1" domain="d"/><b amazonorderid="1" domain="d"/><c domain="d"/><e/></r>)")));
    const QDomElement root = document.documentElement();
    EXPECT_EQ(getOrderSourceFromRootNode(root.firstChildElement(QStringLiteral("a")), QStringLiteral("x")), QString());
    EXPECT_EQ(getOrderSourceFromRootNode(root.firstChildElement(QStringLiteral("b")), QStringLiteral("x")),
              QStringLiteral("Amazon"));
    EXPECT_EQ(getOrderSourceFromRootNode(root.firstChildElement(QStringLiteral("c")), QStringLiteral("x")),
              QStringLiteral("d"));
    EXPECT_EQ(getOrderSourceFromRootNode(root.firstChildElement(QStringLiteral("e")), QStringLiteral("x")),
              QStringLiteral("x"));
}

}  // namespace
}  // namespace qmx
