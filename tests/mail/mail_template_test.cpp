#include "mail/mail_template.h"
#include "mail/mail_template_scan.h"
#include "mail_fixture.h"
#include "platform/db/dataset.h"
#include "platform/exception.h"
#include "platform/xml_document.h"
#include "support/mariadb_server.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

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
        mail->setSources({queue.get(), nullptr, variables.split(QLatin1Char('\n')), order.documentElement()});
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

// The case: an apostrophe in a comment must not make the next value bare SQL.
TEST_P(MailRenderTest, AnApostropheInACommentLeavesTheNextValueALiteral)
{
    const QDomDocument order = parseXmlDocument(QByteArray("<Order><Name>0 OR 1=1</Name></Order>")).document;
    mail->setSources({nullptr, nullptr, {}, order.documentElement()});
    EXPECT_FALSE(assertion(QStringLiteral("<MAIL><ASSERTSQL>SELECT 1 FROM mail_lines -- customer's order\n"
                                          "WHERE name = <FIELD NAME=\"Name\"/></ASSERTSQL></MAIL>")));
    EXPECT_TRUE(userLog().lines.isEmpty()) << userLog().text().toStdString();
}

struct StatementCase {
    const char* name;
    const char* text;  // an ASSERTSQL text; {V} stands for the variable V
    const char* value;
    const char* statement;
};

const StatementCase kStatementCases[] = {
    {"ApostropheInALineComment", "SELECT 1 FROM mail_lines -- customer's order\nWHERE name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines -- customer's order\nWHERE name = '0 OR 1=1'"},
    {"ApostropheInABlockComment", "SELECT 1 FROM mail_lines /* customer's */ WHERE name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines /* customer's */ WHERE name = '0 OR 1=1'"},
    {"ApostropheInAQuotedName", "SELECT 1 AS \"it's\" FROM mail_lines WHERE name = {V}", "0 OR 1=1",
     "SELECT 1 AS \"it's\" FROM mail_lines WHERE name = '0 OR 1=1'"},
    {"ApostropheInABracketedName", "SELECT 1 AS [it's] FROM mail_lines WHERE name = {V}", "0 OR 1=1",
     "SELECT 1 AS [it's] FROM mail_lines WHERE name = '0 OR 1=1'"},
    {"EscapedBracketInAName", "SELECT 1 AS [a]]'b] FROM mail_lines WHERE name = {V}", "0 OR 1=1",
     "SELECT 1 AS [a]]'b] FROM mail_lines WHERE name = '0 OR 1=1'"},
    {"DoubledApostropheInALiteral", "SELECT 1 FROM mail_lines WHERE name = 'it''s' OR name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines WHERE name = 'it''s' OR name = '0 OR 1=1'"},
    {"DashesInALiteral", "SELECT 1 FROM mail_lines WHERE name = '--' OR name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines WHERE name = '--' OR name = '0 OR 1=1'"},
    {"ValueInsideALiteral", "SELECT 1 FROM mail_lines WHERE name = 'x{V}'", "0 OR 1=1",
     "SELECT 1 FROM mail_lines WHERE name = 'x0 OR 1=1'"},
    {"ValueInsideAQuotedName", "SELECT 1 AS \"{V}\" FROM mail_lines WHERE 1 = 0", "a\" FROM mail_lines --",
     "SELECT 1 AS \"a\"\" FROM mail_lines --\" FROM mail_lines WHERE 1 = 0"},
    {"ValueInsideABracketedName", "SELECT 1 AS [{V}] FROM mail_lines WHERE 1 = 0", "a] FROM mail_lines --",
     "SELECT 1 AS [a]] FROM mail_lines --] FROM mail_lines WHERE 1 = 0"},
    {"ValueInsideALineComment", "SELECT 1 FROM mail_lines WHERE 1 = 0 -- {V}\n", "x\rOR 1=1\nOR 2=2",
     "SELECT 1 FROM mail_lines WHERE 1 = 0 -- x OR 1=1 OR 2=2\n"},
    {"ValueInsideABlockComment", "SELECT 1 FROM mail_lines WHERE 1 = 0 /* {V} */", "*/ OR 1=1 /*",
     "SELECT 1 FROM mail_lines WHERE 1 = 0 /*  * / OR 1=1 / *  */"},
    {"ValueAfterABlockComment", "SELECT 1 FROM mail_lines /*/ x */ WHERE name = {V}", "0 OR 1=1",
     "SELECT 1 FROM mail_lines /*/ x */ WHERE name = '0 OR 1=1'"},
};

// Each template reads the variable where the statement's own reading puts it; none of them
// returns a row, so a value that turned into SQL would show.
TEST_P(MailRenderTest, AValueLandsWhereTheStatementReadsIt)
{
    for (const StatementCase& c : kStatementCases) {
        const QString value = QString::fromUtf8(c.value);
        mail->setSources({nullptr, nullptr, {QStringLiteral("V=") + value}, {}});
        const QString text = QString::fromUtf8(c.text).toHtmlEscaped().replace(
            QStringLiteral("{V}"), QStringLiteral("<VARIABLE NAME=\"V\"/>"));
        template_ = parseXmlDocument(QStringLiteral("<MAIL><ASSERTSQL>%1</ASSERTSQL></MAIL>").arg(text)).document;
        const QDomElement assertSql = template_.documentElement().firstChildElement(QStringLiteral("ASSERTSQL"));
        EXPECT_EQ(mail->DoInsertRMSFields(assertSql), QString::fromUtf8(c.statement)) << c.name;
        EXPECT_FALSE(assertion(QStringLiteral("<MAIL><ASSERTSQL>%1</ASSERTSQL></MAIL>").arg(text))) << c.name;
    }
}

TEST_P(MailRenderTest, ANestedBlockCommentIsRefused)
{
    mail->setSources({nullptr, nullptr, {QStringLiteral("V=1")}, {}});
    template_ = parseXmlDocument(QByteArray("<MAIL><ASSERTSQL>SELECT 1 /* a /* b */ ' */ = <VARIABLE NAME=\"V\"/>"
                                            "</ASSERTSQL></MAIL>"))
                    .document;
    const QDomElement assertSql = template_.documentElement().firstChildElement(QStringLiteral("ASSERTSQL"));
    try {
        mail->DoInsertRMSFields(assertSql);
        ADD_FAILURE() << "a nested block comment was read";
    } catch (const QmxException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("nests a block comment"))) << e.message().toStdString();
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

}  // namespace
}  // namespace qmx
