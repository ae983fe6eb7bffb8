#include "dao/connection_session.h"
#include "mail/mail_template.h"
#include "mail/mail_template_scan.h"
#include "mail_fixture.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/statement.h"
#include "platform/exception.h"
#include "platform/xml_document.h"
#include "support/mariadb_server.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>
#include <stdexcept>

namespace qmx {
namespace {

const QString kOrderXml = QStringLiteral(
    "<Order domain=\"shop.example\"><Total> 42.00 </Total><Customer><Email> ann@example.com </Email></Customer>"
    "<Items><Item id=\"a\"><Price>1.00</Price></Item><Item id=\"B\"><Price>2.00</Price></Item></Items></Order>");

QDomElement parseElement(const QString& text)
{
    XmlParseResult parsed = parseXmlDocument(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error.toStdString();
    return parsed.document.documentElement();
}

struct WebFieldCase {
    const char* field;
    const char* expected;
};

class WebFieldTest : public ::testing::TestWithParam<WebFieldCase> {};

TEST_P(WebFieldTest, FollowsThePathFromTheOrder)
{
    const QDomElement order = parseElement(kOrderXml);
    EXPECT_EQ(MailTemplateRenderer::GetWebField(order, parseElement(QString::fromUtf8(GetParam().field))),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WebFieldTest,
    ::testing::Values(WebFieldCase{"<FIELD NAME=\"Total\"/>", "42.00"},
                      WebFieldCase{"<FIELD NAME=\" Customer / Email \"/>", "ann@example.com"},
                      WebFieldCase{"<FIELD NAME=\"Items/Item/Price\" BASETAG=\"Item\" BASETAGIDENTIFIER=\"id\" "
                                   "BASETAGVALUE=\"b\"/>",
                                   "2.00"},
                      WebFieldCase{"<FIELD NAME=\"Items/Item/Price\" BASETAG=\"Item\" BASETAGIDENTIFIER=\"*\" "
                                   "BASETAGVALUE=\"b\"/>",
                                   "1.00"},
                      WebFieldCase{"<FIELD NAME=\"Items/Item/Price\" BASETAG=\"Item\" BASETAGIDENTIFIER=\"id\" "
                                   "BASETAGVALUE=\"c\"/>",
                                   ""},
                      WebFieldCase{"<FIELD NAME=\"Customer/Phone\"/>", ""},
                      WebFieldCase{"<FIELD NAME=\"Missing\"/>", ""}));

TEST(MailVariableTest, MatchesWholeNamesWithoutRegardToCase)
{
    const QStringList variables = {QStringLiteral("ORDERNUMBER=5"), QStringLiteral("Greeting=Hello=you")};
    EXPECT_EQ(MailTemplateRenderer::GetDataVariable(variables, QStringLiteral("ORDER")), QString());
    EXPECT_EQ(MailTemplateRenderer::GetDataVariable(variables, QStringLiteral("ordernumber")), QStringLiteral("5"));
    EXPECT_EQ(MailTemplateRenderer::GetDataVariable(variables, QStringLiteral("GREETING")),
              QStringLiteral("Hello=you"));
}

TEST(MailEncodingTest, EscapesForTheMailAndRestoresAngleBracketsForStatements)
{
    EXPECT_EQ(MailTemplateRenderer::xmlEncode(QStringLiteral("A&B <x> &NBSP;")),
              QStringLiteral("A&amp;B &lt;x&gt; &amp;NBSP;"));
    EXPECT_EQ(MailTemplateRenderer::HTMLDecode(QStringLiteral("a &gt; b &lt; c &amp;")),
              QStringLiteral("a > b < c &amp;"));
}

using Backend = test::MailDatabaseFixture::Backend;

// The database of a render test, made in SetUp, where MariaDB may be missing.
class RenderDatabase {
protected:
    explicit RenderDatabase(Backend backend) : m_backend(backend) {}
    void SetUpDatabase()
    {
        if (m_backend == Backend::MariaDB) {
            QMX_REQUIRE_MARIADB();
        }
        m_database = std::make_unique<test::MailDatabaseFixture>(m_backend);
    }
    test::MailDatabaseFixture& db() { return *m_database; }

private:
    Backend m_backend;
    std::unique_ptr<test::MailDatabaseFixture> m_database;
};

// Renders templates against the queue row of one order in a real POS database of each kind.
class MailRenderTest : public ::testing::TestWithParam<Backend>, protected RenderDatabase {
protected:
    MailRenderTest() : RenderDatabase(GetParam()) {}

    void SetUp() override
    {
        SetUpDatabase();
        if (IsSkipped() || HasFatalFailure())
            return;
        QLocale::setDefault(QLocale::c());
        mail = std::make_unique<MailTemplateRenderer>(db().connection, *db().dao, db().userLog.sink());
        queue = std::make_unique<db::Dataset>(db().connection);
        db().run(QStringLiteral("CREATE TABLE mail_lines (pos INTEGER, name VARCHAR(20), price DECIMAL(10,2))"));
        db().run(QStringLiteral("INSERT INTO mail_lines VALUES (2, 'Pear', 3), (1, 'Apple', 12.5), (3, 'Plum', 100)"));
    }

    // Reads the queue as the mail window does and renders with the first row.
    MailTemplateRenderer& renderer(const QString& orderNumber, const QString& variables = {})
    {
        db().queueOrder(orderNumber, kOrderXml, QStringLiteral("thankyou.xml"), variables);
        queue->setCommandText(db().dao->getMailerQuerySQL());
        queue->setParameter(QStringLiteral("Status"), 6);
        queue->setParameter(QStringLiteral("NumRetries"), 15);
        queue->open();
        EXPECT_FALSE(queue->eof());
        order = parseXmlDocument(kOrderXml).document;
        mail->setSources({queue.get(), nullptr, variables.split(QLatin1Char('\n')), order.documentElement(), QStringLiteral("thankyou.xml")});
        return *mail;
    }

    QString body(const QString& text)
    {
        template_ = parseXmlDocument(text).document;
        QDomElement element = template_.documentElement().firstChildElement(QStringLiteral("BODY"));
        mail->renderSqlBlocks(element);
        return mail->renderText(element);
    }

    bool assertion(const QString& text)
    {
        template_ = parseXmlDocument(text).document;
        return mail->assertShouldSendEmail(template_.documentElement().firstChildElement(QStringLiteral("ASSERTSQL")));
    }

    QString value(const QString& sql) { return db().value(sql); }
    const test::UserLogRecorder& userLog() { return db().userLog; }

    std::unique_ptr<MailTemplateRenderer> mail;
    std::unique_ptr<db::Dataset> queue;
    QDomDocument order;
    QDomDocument template_;
};

INSTANTIATE_TEST_SUITE_P(Backends, MailRenderTest, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const auto& info) {
                             return std::string(info.param == Backend::SQLite ? "SQLite" : "MariaDB");
                         });

TEST_P(MailRenderTest, ABodyTakesFieldsVariablesAndOneRowTextPerRecord)
{
    renderer(QStringLiteral("W-100"), QStringLiteral("FIRSTNAME=Ann & Bob\nSTORECODE=7"));
    EXPECT_EQ(body(QStringLiteral(
                  "<MAIL><BODY> Order <DBFIELD NAME=\"Comment\" TABLE=\"OrderSummary\"/> for "
                  "<VARIABLE NAME=\"firstname\"/>, total <FIELD NAME=\"Total\"/>, store "
                  "<DBFIELD NAME=\"STORECODE\" TABLE=\"store\"/>:"
                  "<SQL>Lines:<QUERY>SELECT name, price FROM mail_lines WHERE pos &lt; <VARIABLE NAME=\"STORECODE\"/> "
                  "ORDER BY pos</QUERY><ROW> [<COL NAME=\"name\"/>=<COL NAME=\"price\"/>] </ROW></SQL>"
                  "<SQL>None:<QUERY>SELECT name FROM mail_lines WHERE pos &gt; 10</QUERY><ROW>[<COL NAME=\"name\"/>]"
                  "</ROW></SQL> </BODY></MAIL>")),
              QStringLiteral("Order W-100 for Ann &amp; Bob, total 42.00, store 7:Lines:[Apple=    12.50][Pear=     "
                             "3.00][Plum=   100.00]None:"));
    EXPECT_TRUE(userLog().lines.isEmpty()) << userLog().text().toStdString();
}

TEST_P(MailRenderTest, ABrokenQueryOrColumnIsLoggedAndTheBlockKeepsWhatItHas)
{
    renderer(QStringLiteral("W-101"));
    EXPECT_EQ(body(QStringLiteral("<MAIL><BODY><SQL>Bad:<QUERY>SELECT nothing FROM nowhere</QUERY><ROW>x</ROW></SQL>"
                                  "<SQL>Cut:<QUERY>SELECT name FROM mail_lines ORDER BY pos</QUERY>"
                                  "<ROW>[<COL NAME=\"missing\"/>]</ROW></SQL></BODY></MAIL>")),
              QStringLiteral("Bad:Cut:"));
    EXPECT_EQ(userLog().messages(LogColor::Red).size(), 2) << userLog().text().toStdString();
}

TEST_P(MailRenderTest, AnAssertionSendsOnlyWhenItsQueryReturnsARow)
{
    renderer(QStringLiteral("W-102"), QStringLiteral("LIMIT=2"));
    EXPECT_TRUE(assertion(QStringLiteral("<MAIL><ASSERTSQL>SELECT 1 FROM Exchange WHERE Comment = "
                                         "'<DBFIELD NAME=\"Comment\" TABLE=\"ordersummary\"/>'</ASSERTSQL></MAIL>")));
    EXPECT_TRUE(assertion(QStringLiteral("<MAIL><ASSERTSQL>SELECT 1 FROM mail_lines WHERE pos &lt; "
                                         "<VARIABLE NAME=\"LIMIT\"/></ASSERTSQL></MAIL>")));
    EXPECT_FALSE(assertion(QStringLiteral("<MAIL><ASSERTSQL>SELECT 1 FROM mail_lines WHERE pos &gt; 5"
                                          "</ASSERTSQL></MAIL>")));
    EXPECT_TRUE(assertion(QStringLiteral("<MAIL/>")));
    EXPECT_TRUE(userLog().lines.isEmpty()) << userLog().text().toStdString();
    EXPECT_FALSE(assertion(QStringLiteral("<MAIL><ASSERTSQL>SELECT FROM</ASSERTSQL></MAIL>")));
    const QStringList red = userLog().messages(LogColor::Red);
    ASSERT_EQ(red.size(), 2);
    EXPECT_TRUE(red[0].startsWith(QStringLiteral("ASSERT FAILED: "))) << red[0].toStdString();
    EXPECT_EQ(red[1], QStringLiteral("ASSERT FAILED, QUERY WAS: SELECT FROM"));
}

// SQL is written in CDATA to keep "<" and ">" readable; its text counts as the element's text.
TEST_P(MailRenderTest, TextInCDataSectionsIsRead)
{
    renderer(QStringLiteral("W-104"), QStringLiteral("LIMIT=1"));
    EXPECT_EQ(body(QStringLiteral("<MAIL><BODY><![CDATA[<b>Lines</b>]]> <VARIABLE NAME=\"LIMIT\"/>:"
                                  "<SQL><QUERY><![CDATA[SELECT name FROM mail_lines WHERE pos < 3 ORDER BY pos]]>"
                                  "</QUERY><ROW>[<COL NAME=\"name\"/>]</ROW></SQL>"
                                  "<SQL><QUERY><![CDATA[SELECT name FROM mail_lines WHERE pos > ]]><VARIABLE "
                                  "NAME=\"LIMIT\"/><![CDATA[ AND name <> 'Plum' ORDER BY pos]]></QUERY>"
                                  "<ROW>[<COL NAME=\"name\"/>]</ROW></SQL></BODY></MAIL>")),
              QStringLiteral("<b>Lines</b> 1:[Apple][Pear][Pear]"));
    EXPECT_TRUE(assertion(QStringLiteral("<MAIL><ASSERTSQL><![CDATA[SELECT 1 FROM mail_lines WHERE pos < 2]]>"
                                         "</ASSERTSQL></MAIL>")));
    EXPECT_TRUE(assertion(QStringLiteral("<MAIL><ASSERTSQL><![CDATA[SELECT 1 FROM mail_lines WHERE pos > ]]>"
                                         "<VARIABLE NAME=\"LIMIT\"/></ASSERTSQL></MAIL>")));
    EXPECT_FALSE(assertion(QStringLiteral("<MAIL><ASSERTSQL><![CDATA[SELECT 1 FROM mail_lines WHERE pos > 5]]>"
                                          "</ASSERTSQL></MAIL>")));
    EXPECT_TRUE(userLog().lines.isEmpty()) << userLog().text().toStdString();
}

// An order name holding quotes and SQL reaches the statements as a value only, whether the
// template writes the element inside a quoted literal, inside part of one, or bare.
TEST_P(MailRenderTest, OrderValuesCannotChangeWhatAStatementDoes)
{
    const QString hostile = QStringLiteral("x\\' OR '1'='1'; DROP TABLE mail_lines; --");
    renderer(hostile, QStringLiteral("NOTE=a&b<c"));
    for (const char* where : {"Comment = '<DBFIELD NAME=\"Comment\" TABLE=\"ordersummary\"/>'",
                              "Comment != 'y<DBFIELD NAME=\"Comment\" TABLE=\"ordersummary\"/>'",
                              "Comment = <DBFIELD NAME=\"Comment\" TABLE=\"ordersummary\"/>"}) {
        const QString statement = QStringLiteral("SELECT Comment FROM Exchange WHERE ") + QString::fromUtf8(where);
        EXPECT_EQ(body(QStringLiteral("<MAIL><BODY><SQL><QUERY>%1</QUERY><ROW>[<COL NAME=\"Comment\"/>]</ROW></SQL>"
                                      "</BODY></MAIL>")
                           .arg(statement)),
                  QStringLiteral("[") + hostile + QStringLiteral("]"))
            << where;
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM mail_lines")), QStringLiteral("3"));
    EXPECT_FALSE(assertion(QStringLiteral("<MAIL><ASSERTSQL>SELECT 1 FROM Exchange WHERE Comment = "
                                          "'<FIELD NAME=\"Missing\"/>' OR Comment = '<VARIABLE NAME=\"NOTE\"/>'"
                                          "</ASSERTSQL></MAIL>")));
    // The mail shows a variable escaped, a statement gets it with only its ampersand escaped.
    EXPECT_EQ(body(QStringLiteral("<MAIL><BODY><VARIABLE NAME=\"NOTE\"/> <SQL><QUERY>SELECT "
                                  "'<VARIABLE NAME=\"NOTE\"/>' AS v</QUERY><ROW><COL NAME=\"v\"/></ROW></SQL>"
                                  "</BODY></MAIL>")),
              QStringLiteral("a&amp;b&lt;c a&amp;b<c"));
    EXPECT_TRUE(userLog().lines.isEmpty()) << userLog().text().toStdString();
}

// The case once met: an apostrophe in a comment must not make the next value bare SQL.
TEST_P(MailRenderTest, AnApostropheInACommentLeavesTheNextValueALiteral)
{
    const QDomDocument order = parseXmlDocument(QByteArray("<Order><Name>0 OR 1=1</Name></Order>")).document;
    mail->setSources({nullptr, nullptr, {}, order.documentElement(), QStringLiteral("t.xml")});
    EXPECT_FALSE(assertion(QStringLiteral("<MAIL><ASSERTSQL>SELECT 1 FROM mail_lines -- customer's order\n"
                                          "WHERE name = <FIELD NAME=\"Name\"/></ASSERTSQL></MAIL>")));
    EXPECT_TRUE(userLog().lines.isEmpty()) << userLog().text().toStdString();
}

struct StatementCase {
    const char* name;
    const char* text;  // an ASSERTSQL text; {V} stands for the variable V
    const char* value;
    const char* sqlite;  // the statement on each back end; "refused" where the template is refused
    const char* mariadb;
};

const StatementCase kStatementCases[] = {
    {"ApostropheInALineComment", "SELECT 1 FROM mail_lines -- customer's order\nWHERE name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines -- customer's order\nWHERE name = ?",
     "SELECT 1 FROM mail_lines -- customer's order\nWHERE name = ?"},
    {"ApostropheInABlockComment", "SELECT 1 FROM mail_lines /* customer's */ WHERE name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines /* customer's */ WHERE name = ?",
     "SELECT 1 FROM mail_lines /* customer's */ WHERE name = ?"},
    {"ApostropheInAQuotedName", "SELECT 1 AS \"it's\" FROM mail_lines WHERE name = {V}", "0 OR 1=1",
     "SELECT 1 AS \"it's\" FROM mail_lines WHERE name = ?", "SELECT 1 AS \"it's\" FROM mail_lines WHERE name = ?"},
    {"ApostropheInABracketedName", "SELECT 1 AS [it's] FROM mail_lines WHERE name = {V}", "0 OR 1=1",
     "SELECT 1 AS [it's] FROM mail_lines WHERE name = ?", "refused"},
    {"EscapedBracketInAName", "SELECT 1 AS [a]]'b] FROM mail_lines WHERE name = {V}", "0 OR 1=1", "refused",
     "refused"},
    {"DoubledApostropheInALiteral", "SELECT 1 FROM mail_lines WHERE name = 'it''s' OR name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines WHERE name = 'it''s' OR name = ?",
     "SELECT 1 FROM mail_lines WHERE name = 'it''s' OR name = ?"},
    {"DashesInALiteral", "SELECT 1 FROM mail_lines WHERE name = '--' OR name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines WHERE name = '--' OR name = ?",
     "SELECT 1 FROM mail_lines WHERE name = '--' OR name = ?"},
    {"ValueInsideALiteral", "SELECT 1 FROM mail_lines WHERE name = 'x{V}'", "0 OR 1=1",
     "SELECT 1 FROM mail_lines WHERE name = ('x' || ?)", "SELECT 1 FROM mail_lines WHERE name = CONCAT('x', ?)"},
    {"ValueInsideAQuotedName", "SELECT 1 AS \"{V}\" FROM mail_lines WHERE 1 = 0", "a\" FROM mail_lines --",
     "refused", "SELECT 1 AS CONCAT(?) FROM mail_lines WHERE 1 = 0"},
    {"ValueInsideABracketedName", "SELECT 1 AS [{V}] FROM mail_lines WHERE 1 = 0", "a] FROM mail_lines --",
     "refused", "SELECT 1 AS [?] FROM mail_lines WHERE 1 = 0"},
    {"ValueInsideALineComment", "SELECT 1 FROM mail_lines WHERE 1 = 0 -- {V}\n", "x\rOR 1=1\nOR 2=2",
     "SELECT 1 FROM mail_lines WHERE 1 = 0 --  \n", "SELECT 1 FROM mail_lines WHERE 1 = 0 --  \n"},
    {"ValueInsideABlockComment", "SELECT 1 FROM mail_lines WHERE 1 = 0 /* {V} */", "*/ OR 1=1 /*",
     "SELECT 1 FROM mail_lines WHERE 1 = 0 /*   */", "SELECT 1 FROM mail_lines WHERE 1 = 0 /*   */"},
    {"ValueAfterABlockComment", "SELECT 1 FROM mail_lines /*/ x */ WHERE name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines /*/ x */ WHERE name = ?", "SELECT 1 FROM mail_lines /*/ x */ WHERE name = ?"},
    // A place the template writes itself would take a value twice (SQLite's "?1") or none.
    {"OwnNumberedPlace", "SELECT 1 FROM mail_lines WHERE name = {V} OR name = ?1", "Apple", "refused", "refused"},
    {"OwnPlaceBesideACommentedValue", "SELECT 1 FROM mail_lines WHERE name = ? /* {V} */", "x", "refused",
     "refused"},
    {"OwnNamedPlace", "SELECT 1 FROM mail_lines WHERE name = :Name AND pos = {V}", "1", "refused", "refused"},
};

// Each template reads the variable where the back end's own reading puts it; none of them
// returns a row, so a value that turned into SQL would show.
TEST_P(MailRenderTest, AValueLandsWhereTheStatementReadsIt)
{
    for (const StatementCase& c : kStatementCases) {
        const QString value = QString::fromUtf8(c.value);
        mail->setSources({nullptr, nullptr, {QStringLiteral("V=") + value}, {}, QStringLiteral("t.xml")});
        const QString text = QString::fromUtf8(c.text).toHtmlEscaped().replace(
            QStringLiteral("{V}"), QStringLiteral("<VARIABLE NAME=\"V\"/>"));
        const QString expected = QString::fromUtf8(GetParam() == Backend::SQLite ? c.sqlite : c.mariadb);
        template_ = parseXmlDocument(QStringLiteral("<MAIL><ASSERTSQL>%1</ASSERTSQL></MAIL>").arg(text)).document;
        const QDomElement assertSql = template_.documentElement().firstChildElement(QStringLiteral("ASSERTSQL"));
        if (expected == QLatin1String("refused")) {
            EXPECT_THROW(mail->DoInsertRMSFields(assertSql), QmxException) << c.name;
            continue;
        }
        const TemplateStatement statement = mail->DoInsertRMSFields(assertSql);
        EXPECT_EQ(statement.text, expected) << c.name;
        EXPECT_FALSE(assertion(QStringLiteral("<MAIL><ASSERTSQL>%1</ASSERTSQL></MAIL>").arg(text))) << c.name;
    }
}

// A template read the way its database reads it; each value is a bound parameter whatever the
// text around it. A hostile value gives the rows the template gives for a harmless one.
struct HostileCase {
    const char* name;
    const char* query;  // {A} and {B} stand for the variables A and B; \r is written as &#13;
    const char* hostileA;
    const char* hostileB;
    const char* harmlessA;  // nullptr: the rows are only compared with those expected
    const char* harmlessB;
    const char* sqliteRows;   // "refused" or "error" where no rows come back
    const char* mariadbRows;
};

const HostileCase kHostileCases[] = {
    {"StarAfterAComment", "SELECT Name AS r FROM shop_item WHERE Price/*net*/*{A} < 100 ORDER BY ID",
     "0 < 100 UNION SELECT Login FROM shop_cashier UNION SELECT Password FROM shop_cashier --", "", "0", "",
     "[Apple][Pear][Plum][Fig]", "[Apple][Pear][Plum][Fig]"},
    {"StarBeforeAValueInAComment", "SELECT Name AS r FROM shop_item /**{A}*/ WHERE ID = 1",
     "/ UNION SELECT Password FROM shop_cashier --", "", "a note", "", "[Apple]", "[Apple]"},
    {"NegativeNumberAfterAMinus", "SELECT Name AS r FROM shop_item WHERE Price > 10-{A} AND Active = 1 ORDER BY ID",
     "-5", "", nullptr, nullptr, "[Fig]", "[Fig]"},
    {"BackslashInADoubleQuotedString", "SELECT Name AS r FROM shop_item WHERE Name = \"{A}\" OR ID = 1",
     "x\\\" OR 1=1 -- ", "", "x", "", "refused", "[Apple]"},
    {"BackslashBeforeAValue", "SELECT Name AS r FROM shop_item WHERE Name = 'a\\{A}' OR ID = 1",
     "' OR 1=1 -- ", "", "x", "", "[Apple]", "refused"},
    {"DashesWithoutABlank", "SELECT Name AS r FROM shop_item WHERE ID = 1 --{A}\nORDER BY ID", "0 OR 1=1", "", "0",
     "", "[Apple]", "[Apple]"},
    {"HashComment", "SELECT Name AS r FROM shop_item WHERE ID = 1 # {A}\nORDER BY ID", "x\nOR 1=1 #", "", "x", "",
     "error", "[Apple]"},
    {"CarriageReturnInALineComment", "SELECT Name AS r FROM shop_item WHERE ID = 1 -- note\r{A}\nORDER BY ID",
     "x\nOR 1=1 --", "", "x", "", "[Apple]", "[Apple]"},
    {"DoubledBracketAfterAName", "SELECT Name AS r FROM shop_item WHERE ID = 1 OR [x]]{A}]", "] OR 1=1 --", "",
     "x", "", "error", "error"},
    {"TwoValuesInALiteral", "SELECT Name AS r FROM shop_item WHERE Name = '{A}{B}' OR ID = 1", "x'",
     " OR 1=1 --", "a", "b", "[Apple]", "[Apple]"},
    {"TwoValuesSideBySide", "SELECT Name AS r FROM shop_item WHERE Name = {A}{B} OR ID = 1", "x", "y", nullptr,
     nullptr, "refused", "refused"},
};

class HostileValueTest : public MailRenderTest {
protected:
    void SetUp() override
    {
        MailRenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        db().run(QStringLiteral("CREATE TABLE shop_item (ID INTEGER, Name VARCHAR(20), Price INTEGER, Active INTEGER)"));
        db().run(QStringLiteral("INSERT INTO shop_item VALUES (1, 'Apple', 5, 1), (2, 'Pear', 12, 1), "
                                "(3, 'Plum', 20, 0), (4, 'Fig', 30, 1)"));
        db().run(QStringLiteral("CREATE TABLE shop_cashier (Login VARCHAR(20), Password VARCHAR(20))"));
        db().run(QStringLiteral("INSERT INTO shop_cashier VALUES ('ann', 's3cret')"));
    }

    // The rows of the template's query with the values, "refused" when the template is refused
    // (the message names the template and the variable) or "error" when the database refuses.
    QString rows(const HostileCase& c, const char* a, const char* b)
    {
        mail->setSources({nullptr, nullptr, {QStringLiteral("A=") + QString::fromUtf8(a), QStringLiteral("B=") + QString::fromUtf8(b)},
                          {}, QStringLiteral("hostile.xml")});
        const QString query = QString::fromUtf8(c.query)
                                  .toHtmlEscaped()
                                  .replace(QStringLiteral("\r"), QStringLiteral("&#13;"))
                                  .replace(QStringLiteral("{A}"), QStringLiteral("<VARIABLE NAME=\"A\"/>"))
                                  .replace(QStringLiteral("{B}"), QStringLiteral("<VARIABLE NAME=\"B\"/>"));
        const qsizetype redBefore = userLog().messages(LogColor::Red).size();
        try {
            const QString text =
                body(QStringLiteral("<MAIL><BODY><SQL><QUERY>%1</QUERY><ROW>[<COL NAME=\"r\"/>]</ROW></SQL></BODY></MAIL>")
                         .arg(query));
            return userLog().messages(LogColor::Red).size() > redBefore ? QStringLiteral("error") : text;
        } catch (const QmxException& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("hostile.xml")) && e.message().contains(QStringLiteral("\"A\"")))
                << c.name << ": " << e.message().toStdString();
            return QStringLiteral("refused");
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, HostileValueTest, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const auto& info) {
                             return std::string(info.param == Backend::SQLite ? "SQLite" : "MariaDB");
                         });

TEST_P(HostileValueTest, AValueGivesTheRowsOfAHarmlessOne)
{
    for (const HostileCase& c : kHostileCases) {
        const QString expected = QString::fromUtf8(GetParam() == Backend::SQLite ? c.sqliteRows : c.mariadbRows);
        EXPECT_EQ(rows(c, c.hostileA, c.hostileB), expected) << c.name;
        if (c.harmlessA) {
            EXPECT_EQ(rows(c, c.harmlessA, c.harmlessB), expected) << c.name << " (harmless value)";
        }
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM shop_cashier")), QStringLiteral("1"));
}

// The test server's global SQL mode while the object lives; the mode before comes back after.
class GlobalSqlMode {
public:
    explicit GlobalSqlMode(const QString& mode)
    {
        QString error;
        const QString database = test::MariaDbServer::shared().createDatabase(&error);
        if (database.isEmpty())
            throw std::runtime_error(error.toStdString());
        m_admin.setConnectionString(test::MariaDbServer::shared().connectionString(database));
        m_admin.open();
        db::Dataset before(m_admin);
        before.setCommandText(QStringLiteral("SELECT @@GLOBAL.sql_mode"));
        before.open();
        m_before = before.field(0).asString();
        set(mode);
    }
    ~GlobalSqlMode() { set(m_before); }
    GlobalSqlMode(const GlobalSqlMode&) = delete;
    GlobalSqlMode& operator=(const GlobalSqlMode&) = delete;

private:
    void set(const QString& mode)
    {
        db::Parameters parameters;
        parameters.set(QStringLiteral("mode"), mode);
        db::executeStatement(m_admin, QStringLiteral("SET GLOBAL sql_mode = :mode"), parameters);
    }

    db::Connection m_admin;
    QString m_before;
};

// A server that reads "text" as a name (ANSI_QUOTES, here through ANSI) keeps that out of the
// program's session, where the MySQL dialect's reading holds: "text" is a literal.
class AnsiServerRenderTest : public MailRenderTest {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        m_mode = std::make_unique<GlobalSqlMode>(QStringLiteral("ANSI"));
        MailRenderTest::SetUp();
    }
    void TearDown() override
    {
        MailRenderTest::TearDown();
        m_mode.reset();
    }

private:
    std::unique_ptr<GlobalSqlMode> m_mode;
};

INSTANTIATE_TEST_SUITE_P(Backends, AnsiServerRenderTest, ::testing::Values(Backend::MariaDB),
                         [](const auto&) { return std::string("MariaDB"); });

TEST_P(AnsiServerRenderTest, DoubleQuotesStillQuoteTexts)
{
    ASSERT_TRUE(value(QStringLiteral("SELECT @@GLOBAL.sql_mode")).contains(QStringLiteral("ANSI_QUOTES")));
    EXPECT_FALSE(value(QStringLiteral("SELECT @@SESSION.sql_mode")).contains(QStringLiteral("ANSI_QUOTES")));
    mail->setSources({nullptr, nullptr, {QStringLiteral("V=%")}, {}, QStringLiteral("t.xml")});
    EXPECT_EQ(body(QStringLiteral("<MAIL><BODY><SQL><QUERY>SELECT name FROM mail_lines WHERE name LIKE "
                                  "\"Ap<VARIABLE NAME=\"V\"/>\" OR name = \"Plum\" ORDER BY pos</QUERY>"
                                  "<ROW>[<COL NAME=\"name\"/>]</ROW></SQL></BODY></MAIL>")),
              QStringLiteral("[Apple][Plum]"));
    EXPECT_TRUE(userLog().lines.isEmpty()) << userLog().text().toStdString();
}

// The reading ends inside a literal: "/*" does not nest on these back ends, so the comment ends
// at the first "*/" and the apostrophe after it opens a literal that the text never closes.
TEST_P(MailRenderTest, AStatementLeftOpenIsRefused)
{
    mail->setSources({nullptr, nullptr, {QStringLiteral("V=1")}, {}, QStringLiteral("open.xml")});
    template_ = parseXmlDocument(QByteArray("<MAIL><ASSERTSQL>SELECT 1 /* a /* b */ ' */ = <VARIABLE NAME=\"V\"/>"
                                            "</ASSERTSQL></MAIL>"))
                    .document;
    const QDomElement assertSql = template_.documentElement().firstChildElement(QStringLiteral("ASSERTSQL"));
    try {
        mail->DoInsertRMSFields(assertSql);
        ADD_FAILURE() << "a literal left open was read";
    } catch (const QmxException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("open.xml : the statement leaves a string literal open"));
    }
}

TEST_P(MailRenderTest, AMissingColumnIsARenderingError)
{
    renderer(QStringLiteral("W-103"));
    EXPECT_ANY_THROW(body(QStringLiteral("<MAIL><BODY><DBFIELD NAME=\"nosuch\" TABLE=\"ordersummary\"/></BODY></MAIL>")));
}

class TemplateScanTest : public ::testing::Test, protected test::MailDatabaseFixture {
protected:
    int scan() { return updateQmxMailTemplateDatabase(connection, *dao, templateDir, userLog.sink(), debugLog.debugger()); }
};

TEST_F(TemplateScanTest, RecordsEveryTemplateFileAndForgetsDeletedOnes)
{
    writeTemplate(QStringLiteral("thankyou.xml"),
                  QStringLiteral("<MAIL><DESCRIPTION> Thank you </DESCRIPTION><ALLOWMANUAL>1</ALLOWMANUAL></MAIL>"));
    writeTemplate(QStringLiteral("shipped.XML"), QStringLiteral("<MAIL><ALLOWMANUAL>false</ALLOWMANUAL></MAIL>"));
    writeTemplate(QStringLiteral("broken.xml"), QStringLiteral("<MAIL><DESCRIPTION>never closed"));
    writeTemplate(QStringLiteral("notes.txt"), QStringLiteral("<MAIL/>"));
    ASSERT_EQ(scan(), 3);
    EXPECT_EQ(value(QStringLiteral("SELECT group_concat(templatefile || '|' || templatedescription || '|' || "
                                   "templateallowmanual, ';') FROM (SELECT * FROM quillbay_mailertemplates "
                                   "ORDER BY templatefile)")),
              QStringLiteral("broken.xml|broken.xml|0;shipped.XML|shipped.XML|0;thankyou.xml|Thank you|1"));
    EXPECT_EQ(value(QStringLiteral("SELECT lastupdated FROM quillbay_mailertemplates WHERE templatefile = "
                                   "'thankyou.xml'")),
              QString::number(QFileInfo(QDir(templateDir).filePath(QStringLiteral("thankyou.xml")))
                                  .lastModified()
                                  .toSecsSinceEpoch()));
    EXPECT_EQ(userLog.messages(LogColor::Red).size(), 1);
    EXPECT_TRUE(userLog.messages(LogColor::Red).value(0).startsWith(
        QStringLiteral("Mail Engine: ERROR PARSING XML for email template: broken.xml error: ")));

    writeTemplate(QStringLiteral("thankyou.xml"), QStringLiteral("<MAIL><DESCRIPTION>Thanks</DESCRIPTION></MAIL>"));
    ASSERT_TRUE(QFile::remove(QDir(templateDir).filePath(QStringLiteral("broken.xml"))));
    EXPECT_EQ(scan(), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT group_concat(templatedescription || templateallowmanual, ';') FROM "
                                   "(SELECT * FROM quillbay_mailertemplates ORDER BY templatefile)")),
              QStringLiteral("shipped.XML0;Thanks0"));
}

// The template table as the installer makes it (bit(1) on MariaDB) with rows the scan wrote and
// rows written in every form a Boolean takes there, read back in every way a dataset reads and
// as the login reads it: ALLOWMANUAL is a Boolean each time.
class TemplateTableReadTest : public ::testing::TestWithParam<Backend>, protected RenderDatabase {
protected:
    TemplateTableReadTest() : RenderDatabase(GetParam()) {}
    void SetUp() override { SetUpDatabase(); }
};

TEST_P(TemplateTableReadTest, AllowManualReadsAsABooleanInEveryRead)
{
    db().writeTemplate(QStringLiteral("thankyou.xml"),
                       QStringLiteral("<MAIL><DESCRIPTION>Thanks</DESCRIPTION><ALLOWMANUAL>1</ALLOWMANUAL></MAIL>"));
    db().writeTemplate(QStringLiteral("shipped.xml"), QStringLiteral("<MAIL><ALLOWMANUAL>false</ALLOWMANUAL></MAIL>"));
    ASSERT_EQ(updateQmxMailTemplateDatabase(db().connection, *db().dao, db().templateDir, db().userLog.sink(),
                                            db().debugLog.debugger()),
              2);
    const QString table = db().dao->escapeTableName(db().dao->getTableName(QStringLiteral("quillbay_mailertemplates")));
    db().run(QStringLiteral("INSERT INTO %1 (templatefile, templateallowmanual) VALUES ('n1.xml', 1), ('n0.xml', 0)")
                 .arg(table));
    QStringList expected = {"n0.xml=false", "n1.xml=true", "shipped.xml=false", "thankyou.xml=true"};
    if (GetParam() == Backend::MariaDB) {
        db().run(QStringLiteral("INSERT INTO %1 (templatefile, templateallowmanual) VALUES ('b1.xml', b'1'), "
                                "('b0.xml', b'0')")
                     .arg(table));
        expected.prepend(QStringLiteral("b1.xml=true"));
        expected.prepend(QStringLiteral("b0.xml=false"));
    }
    const QString select = QStringLiteral("SELECT * FROM %1 ORDER BY templatefile").arg(table);

    for (const db::CursorLocation location : {db::CursorLocation::Client, db::CursorLocation::Server}) {
        db::Dataset rows(db().connection);
        rows.setCursorLocation(location);
        rows.setCommandText(select);
        rows.open();
        QStringList read;
        for (; !rows.eof(); rows.next()) {
            const db::Field manual = rows.field(QStringLiteral("templateallowmanual"));
            EXPECT_EQ(manual.kind(), db::FieldKind::Boolean);
            EXPECT_EQ(manual.value().metaType().id(), QMetaType::Bool);
            EXPECT_EQ(manual.asString(), manual.asBool() ? QStringLiteral("True") : QStringLiteral("False"));
            read.append(rows.field(QStringLiteral("templatefile")).asString() + QLatin1Char('=')
                        + (manual.asBool() ? QStringLiteral("true") : QStringLiteral("false")));
        }
        EXPECT_EQ(read, expected) << (location == db::CursorLocation::Client ? "client read" : "server read");
    }

    // The login document's read: every column of every row as a value.
    QStringList read;
    const SqlRows rows = ConnectionSession(db().connection).open(select, {});
    for (qsizetype row = 0; row < rows.size(); ++row) {
        for (const db::FieldInfo& column : rows.columns())
            EXPECT_NO_THROW(rows.field(row, column.name).value()) << column.name.toStdString();
        read.append(rows.field(row, QStringLiteral("templatefile")).asString() + QLatin1Char('=')
                    + rows.field(row, QStringLiteral("templateallowmanual")).value().toString());
    }
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(db().userLog.messages(LogColor::Red).isEmpty()) << db().userLog.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, TemplateTableReadTest, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const auto& info) {
                             return std::string(info.param == Backend::SQLite ? "SQLite" : "MariaDB");
                         });

}  // namespace
}  // namespace qmx
