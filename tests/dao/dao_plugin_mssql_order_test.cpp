/*
 * Runs the web order side of the SQL Server plugin against a recording session and checks the
 * statement texts and the values bound to them. storedHeader carries the parsing tests: it empties
 * the record, parses one order document and hands back the seven texts of the header row, so a
 * case is just XML in and a list out. The remaining tests call parseWebOrder, insertWebOrder or
 * updateWebOrderDetails directly, for cutting to column width, a missing table, a refused insert
 * and texts that hold quotes. No real database takes part, so the order of recorded statements is
 * itself part of what is checked.
 */
#include "dao/plugins/dao_plugin_mssql.h"

#include "platform/db/database_error.h"

#include "dao_plugin_mssql_fixture.h"

#include <QMap>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Compared as a whole, double blanks included, so a changed column order or a value written into
// the text shows up as a difference. Columns and placeholders pair by position: weborderid takes
// :orderid and webordersource takes :domain.
const QString kHeaderInsert =
    QStringLiteral("INSERT INTO quillmart_weborder  (weborderid, weborderfullname, webordersource, webordershipping, "
                   "webordercompany,weborderreference, marketplaceordernumber, webordershipstate)  VALUES  (:orderid, "
                   ":fullname, :domain, :shipping, :companyname, :reference, :marketplaceordernumber, "
                   ":ordershipstate)");

// Turns the recorded parameters into a lookup by name, so the tests do not depend on the order of
// binding. A name that was not bound gives an invalid QVariant, whose toString() is a null text.
QMap<QString, QVariant> boundValues(const test::RecordingSession::Statement& statement)
{
    QMap<QString, QVariant> values;
    for (const auto& [name, value] : statement.parameters.items())
        values.insert(name, value);
    return values;
}

// Both tables are announced before a test body runs. The header table has to be among them,
// because parseWebOrder returns false and writes nothing when it is absent.
class MSSQLOrderTest : public test::MSSQLPluginTest {
protected:
    MSSQLOrderTest() { session.setTables({"Exchange", "quillmart_weborder"}); }

    // The header row parseWebOrder stores for the order XML: the bound texts in the order
    // fullname, domain, shipping, companyname, reference, marketplaceordernumber, ordershipstate.
    QStringList storedHeader(const QString& xml, const QString& number = QStringLiteral("W1001"))
    {
        TQuillmartWebOrder order;
        // The number comes back as the reference text at index 4 of the result, which is why the
        // parse cases list W1001 there.
        order.Number = number;
        order.ExchangeID = 77;
        order.Data = xml;
        // Forgets what earlier calls recorded, so that the count of one below refers to this parse
        // alone even when a test calls the helper twice.
        session.clear();
        EXPECT_TRUE(plugin.parseWebOrder(order));
        // The empty list keeps first() from being called on an empty record, and it makes the
        // caller's comparison fail as well.
        if (session.statements().size() != 1)
            return {};
        const auto& insert = session.statements().first();
        EXPECT_EQ(insert.text, kHeaderInsert);
        const QMap<QString, QVariant> values = boundValues(insert);
        // The row takes its id from ExchangeID and not from anything in the XML.
        EXPECT_EQ(values.value(QStringLiteral(":orderid")).toInt(), 77);
        QStringList texts;
        // This order fixes the positions callers rely on: index 0 is the full name, 2 the
        // shipping, 4 the reference and 6 the ship state.
        for (const char* name : {":fullname", ":domain", ":shipping", ":companyname", ":reference",
                                 ":marketplaceordernumber", ":ordershipstate"}) {
            const QString text = values.value(QString::fromLatin1(name)).toString();
            // A null text would reach the NOT NULL columns as NULL.
            EXPECT_FALSE(text.isNull()) << name;
            texts.append(text);
        }
        return texts;
    }
};

// One order document and the header row it must give. The name becomes the last part of the test's
// name, so it has to be unique and made of characters GoogleTest accepts there.
struct OrderCase {
    const char* name;
    const char* xml;
    QStringList header;  // fullname, domain, shipping, company, reference, marketplace order number, ship state
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// OrderCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the fixture from the base and adds only the parameter, so storedHeader works here just as
// in the plain tests.
class MSSQLOrderParseTest : public MSSQLOrderTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(MSSQLOrderParseTest, StoresTheHeaderFactsOfTheOrder)
{
    // One comparison covers all seven texts. A parse that recorded no insert, or more than one,
    // returns an empty list and fails here too.
    EXPECT_EQ(storedHeader(QString::fromUtf8(GetParam().xml)), GetParam().header);
}

// The source cases pin an order of precedence: a source attribute wins even when empty, then an
// amazonorderid gives "Amazon", then the domain is taken. With source='' and
// amazonorderid='111-222' the source is thus empty while the marketplace number is still 111-222.
// Bill addresses overwrite field by field: the second replaces the company and the name, and the
// third brings only a name, so "Third" stays while its lack of a company leaves that text empty.
// Text without an Order element still gives a row, with "?" as shipping.
INSTANTIATE_TEST_SUITE_P(
    OrderDocuments, MSSQLOrderParseTest,
    ::testing::Values(
        OrderCase{"WholeOrder",
                  "<Order source='shop.example' domain='other'><Shipping>  Next Day </Shipping>"
                  "<AddressInfo type='BILL'><Company>Acme Ltd</Company><Name><First>Jo</First><Full>Jo Bloggs</Full>"
                  "</Name><State>NY</State></AddressInfo><AddressInfo type='SHIP'><Company>Depot</Company>"
                  "<Name><Full>Receiver</Full></Name><State>CA</State></AddressInfo></Order>",
                  {"Jo Bloggs", "shop.example", "Next Day", "Acme Ltd", "W1001", "", "CA"}},
        OrderCase{"AddressTypesIgnoreCase",
                  "<Order><AddressInfo type='bill'><Company>a</Company><Name><Full>b</Full></Name></AddressInfo>"
                  "<AddressInfo type='Ship'><State>TX</State></AddressInfo></Order>",
                  {"b", "", "", "a", "W1001", "", "TX"}},
        OrderCase{"EmptySourceWinsOverAmazon", "<Order source='' amazonorderid='111-222' domain='d'/>",
                  {"", "", "", "", "W1001", "111-222", ""}},
        OrderCase{"AmazonWithoutSource", "<Order amazonorderid='111-222' domain='d'/>",
                  {"", "Amazon", "", "", "W1001", "111-222", ""}},
        OrderCase{"DomainOnly", "<Order domain='www.shop.example'/>",
                  {"", "www.shop.example", "", "", "W1001", "", ""}},
        OrderCase{"TheLaterBillAddressWins",
                  "<Order><AddressInfo type='BILL'><Company>First Co</Company><Name><Full>First</Full></Name>"
                  "</AddressInfo><AddressInfo type='BILL'><Company>Second Co</Company></AddressInfo>"
                  "<AddressInfo type='BILL'><Name><Full>Third</Full></Name></AddressInfo></Order>",
                  {"Third", "", "", "", "W1001", "", ""}},
        OrderCase{"UnknownAddressTypeIsIgnored",
                  "<Order><AddressInfo type='GIFT'><Company>x</Company><State>y</State></AddressInfo></Order>",
                  {"", "", "", "", "W1001", "", ""}},
        OrderCase{"NotXml", "this is no order", {"", "", "?", "", "W1001", "", ""}},
        OrderCase{"NoOrderElement", "<Invoice><Shipping>Post</Shipping></Invoice>",
                  {"", "", "?", "", "W1001", "", ""}},
        OrderCase{"QuotesAndBackslashesStayAsTheyAre",
                  "<Order source=\"it's\\here\"><AddressInfo type='BILL'><Company>O'Brien &amp; Sons\\</Company>"
                  "</AddressInfo></Order>",
                  {"", "it's\\here", "", "O'Brien & Sons\\", "W1001", "", ""}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(MSSQLOrderTest, ParsingIsTracedInTheDebugLog)
{
    // The returned header is dropped on purpose; what counts here is the log, and the helper still
    // checks that one row was inserted.
    storedHeader(QStringLiteral("<Order amazonorderid='9'><Shipping>Post</Shipping><AddressInfo type='BILL'>"
                                "<Company>Acme</Company><Name><Full>Jo</Full></Name></AddressInfo></Order>"));
    // The whole list is compared, so the order of the lines matters too: the order's own facts
    // come before those of its address.
    EXPECT_EQ(log.messages().filter(QStringLiteral("ORDER PARSE")),
              (QStringList{"ORDER PARSE: Shipping Method: Post", "ORDER PARSE:Source Domain: Amazon",
                           "ORDER PARSE: Market Place Order#: 9", "ORDER PARSE: Company Name: Acme",
                           "ORDER PARSE: Full Name: Jo"}));

    // The elements are never closed, so the parse fails. The helper nevertheless expects true and
    // one insert: a broken document costs the order its details but not its header row.
    storedHeader(QStringLiteral("<Order><Shipping>"));
    const QStringList failures = log.messages().filter(QStringLiteral("Failed to parse weborder: "));
    ASSERT_EQ(failures.size(), 1);
    // Only the beginning is compared, up to the word "line", because what follows depends on where
    // and how the XML reader gave up.
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Failed to parse weborder: web order W1001: line ")))
        << failures.first().toStdString();
}

TEST_F(MSSQLOrderTest, OverLongTextsAreCutToTheirColumns)
{
    // 300 characters is more than the widest limit checked below, which is 200, so each of the
    // checked texts must really be cut.
    const QString longText = QString(300, QLatin1Char('x'));
    const QString xml = QStringLiteral("<Order source='%1'><Shipping>%1</Shipping><AddressInfo type='BILL'>"
                                       "<Company>%1</Company><Name><Full>%1</Full></Name></AddressInfo>"
                                       "<AddressInfo type='SHIP'><State>%1</State></AddressInfo></Order>")
                            .arg(longText);
    // The same long text serves as the order number, which puts the reference to the test as well.
    const QStringList header = storedHeader(xml, longText);
    // Stops the test here when the helper returned an empty list, since at() on a missing index
    // would abort the whole program.
    ASSERT_EQ(header.size(), 7);
    // The name and the source are cut too: longer ones made the insert fail and the order
    // lose its header row.
    EXPECT_EQ(header.at(0).size(), 100);
    // The limits differ by column, so each needs its own line. Index 5 is left out because this
    // order carries no marketplace number.
    EXPECT_EQ(header.at(1).size(), 200);
    EXPECT_EQ(header.at(2).size(), 149);
    EXPECT_EQ(header.at(3).size(), 100);
    EXPECT_EQ(header.at(4).size(), 25);
    EXPECT_EQ(header.at(6).size(), 50);
}

TEST_F(MSSQLOrderTest, ACutNeverSplitsACharacter)
{
    // The reference holds 24 + 2 + 1 = 27 UTF-16 units against a limit of 25. A plain cut at 25
    // would keep the first half of the surrogate pair, so the whole character has to go and 24
    // letters remain.
    TQuillmartWebOrderDetails details;
    // 24 letters and a character outside the basic plane, which takes two UTF-16 units.
    details.ReferenceNumber = QString(24, QLatin1Char('r')) + QString::fromUtf8("\xF0\x9F\x93\xA6") + QStringLiteral("z");
    // The counterpart without a pair at the edge: 158 units are cut to exactly 150, so the rule
    // for pairs does not shorten ordinary texts.
    details.MarketPlaceOrderNumber = QString(150, QLatin1Char('m')) + QStringLiteral("overflow");
    EXPECT_TRUE(plugin.updateWebOrderDetails(details));
    const QMap<QString, QVariant> values = boundValues(session.statements().first());
    EXPECT_EQ(values.value(QStringLiteral(":reference")).toString(), QString(24, QLatin1Char('r')));
    EXPECT_EQ(values.value(QStringLiteral(":marketplaceordernumber")).toString(), QString(150, QLatin1Char('m')));
}

TEST_F(MSSQLOrderTest, WithoutTheHeaderTableNothingIsWritten)
{
    // Replaces the list set by the fixture, which leaves out the header table for this test.
    session.setTables({"Exchange"});
    TQuillmartWebOrder order;
    order.Data = QStringLiteral("<Order/>");
    EXPECT_FALSE(plugin.parseWebOrder(order));
    // The false result must come before any statement; an insert into a missing table would raise
    // an error instead.
    EXPECT_TRUE(session.statements().isEmpty());
}

// The import undoes the order whose header the database refuses.
TEST_F(MSSQLOrderTest, AFailedHeaderInsertRaisesWhatTheDatabaseSaid)
{
    // The fragment is matched against the statement text, so it has to stay a part of
    // kHeaderInsert.
    session.failOn(QStringLiteral("INSERT INTO quillmart_weborder"), QStringLiteral("duplicate key 77"));
    TQuillmartWebOrder order;
    order.Data = QStringLiteral("<Order/>");
    try {
        plugin.parseWebOrder(order);
        // Reached only when no exception came. The try block is used instead of EXPECT_THROW
        // because the message is checked as well.
        ADD_FAILURE() << "the refused header was taken as written";
    } catch (const db::EDatabaseError& e) {
        // The database's own words must arrive unchanged, with nothing put before or after them.
        EXPECT_EQ(e.message(), QStringLiteral("duplicate key 77"));
    }
}

TEST_F(MSSQLOrderTest, InsertWebOrderBindsOutsideTextsAsParameters)
{
    TQuillmartWebOrder order;
    // Quote and backslash are both in the number, so escaping of either kind would show as a
    // difference from the bound value.
    order.Number = QStringLiteral("W'1\\2");
    order.Data = QStringLiteral("<Order source=\"x'); DROP TABLE Exchange;--\\\"/>");
    order.Date = QDateTime(QDate(2024, 2, 2), QTime(10, 0));
    // This flag accounts for the second statement expected below, the one that queues the mail.
    order.SendThankYouEmail = true;
    EXPECT_TRUE(plugin.insertWebOrder(order));

    // The order insert must come first, because the mail statement takes the order's id from
    // @@IDENTITY, the last identity value made on the same connection.
    ASSERT_EQ(session.statements().size(), 2);
    const auto& insert = session.statements().at(0);
    // Looks for pieces of the outside texts in the SQL; they may appear in the parameters only.
    EXPECT_FALSE(insert.text.contains(QLatin1String("W'1")));
    EXPECT_FALSE(insert.text.contains(QLatin1String("DROP TABLE")));
    const QMap<QString, QVariant> values = boundValues(insert);
    EXPECT_EQ(values.value(QStringLiteral(":Comment")).toString(), order.Number);
    EXPECT_EQ(values.value(QStringLiteral(":Data")).toString(), order.Data);
    EXPECT_EQ(values.value(QStringLiteral(":DateCreated")).toDateTime(), order.Date);

    // The times follow from the fixed clock of the test: created at 2024-03-01T17:05:09, and a
    // last retry one day earlier, which is 29 February in a leap year. The earlier retry time lets
    // the mail count as due at once.
    EXPECT_EQ(session.statements().at(1).text,
              QStringLiteral("INSERT INTO quillbay_mailer  (mailto, mailweborder, mailtemplate, mailcreated,"
                             "maillastretry, mailvariables,maillasthandler,maillaststatus,mailretries)  SELECT '', "
                             "@@IDENTITY, templatefile, '2024-03-01T17:05:09','2024-02-29T17:05:09','',0,0,0  FROM "
                             "[quillbay_mailertemplates] WHERE templatefile LIKE 'thankyou%'"));
    // Nothing needs binding here: the statement is built from the clock, constants and the
    // identity, and no text of the order goes into it.
    EXPECT_TRUE(session.statements().at(1).parameters.isEmpty());
}

TEST_F(MSSQLOrderTest, InsertWebOrderNeverBindsANullText)
{
    // An order with no field set by the caller. Its texts must be turned into empty ones before
    // binding, since a null QString in a QVariant would go to the database as NULL.
    EXPECT_TRUE(plugin.insertWebOrder({}));
    const QMap<QString, QVariant> values = boundValues(session.statements().first());
    EXPECT_FALSE(values.value(QStringLiteral(":Comment")).toString().isNull());
    EXPECT_FALSE(values.value(QStringLiteral(":Data")).toString().isNull());
}

}  // namespace
}  // namespace qmx
