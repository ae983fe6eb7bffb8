/*
 * Builds the AUTHDATA document from prepared inputs and checks its three parts: the FIELD facts,
 * the CONFIGURATION entry for the table definitions and the entries for the mail templates. The
 * fixture's members serve as both input and record. A test first sets rms, facts, templateRows or
 * tableXML, then calls authData(), and afterwards reads queries, uploaded and log. Each call makes
 * a new builder from the members as they stand and parses the text it returns, so output that is
 * not well-formed XML fails the test. The records are not cleared between two calls within one
 * test.
 */
#include "platform/qt_printers.h"
#include "platform/exception.h"
#include "support/test_env.h"
#include "sync/authorization_xml.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmx {
namespace {
using ::testing::HasSubstr;

// The fake query compares whole statements, so the doubled blanks count: a text that differs in
// one blank ends in the throw of sources().
const QString kStoreFactsSQL = QStringLiteral(
    "SELECT  TOP 1 storeemail,serialnumber,(select case when count(*) = 0 then 1 else count(*) end from  store) as "
    "storecount, (select  count(*)  from  register) as poscount FROM configuration ORDER BY storeid DESC");
// The bracketed name must equal what mailTemplateTable returns in sources(), or the template query
// is taken for an unexpected statement.
const QString kTemplateSQL = QStringLiteral("SELECT * FROM [quillbay_mailertemplates]");

// Uses EXPECT because the ASSERT macros need a function returning void. After a parse error the
// test therefore goes on, with the error and the whole text in the failure message.
QDomDocument parse(const QString& text)
{
    QDomDocument document;
    QString error;
    EXPECT_TRUE(document.setContent(text, &error)) << error.toStdString() << "\n" << text.toStdString();
    return document;
}

QDomDocument tables(const QString& content, const QString& attributes = QString())
{
    // The two-argument arg() replaces both places in one pass, so a percent sign and digit inside
    // the attributes would not be filled in again.
    return parse(QStringLiteral("<TABLES %1>%2</TABLES>").arg(attributes, content));
}

// FIELD keys and values in document order, as "KEY=value".
QStringList fields(const QDomDocument& authData)
{
    QStringList result;
    // text() returns the value with its entities resolved, so the expected strings are written
    // plainly, with & and not &amp;.
    for (QDomElement e = authData.documentElement().firstChildElement(QStringLiteral("FIELD")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("FIELD")))
        result.append(e.attribute(QStringLiteral("KEY")) + QLatin1Char('=') + e.text());
    return result;
}

// Keeps document order, which the tests rely on: the table definitions come first and the mail
// templates after them.
QList<QDomElement> configurations(const QDomDocument& authData)
{
    QList<QDomElement> result;
    for (QDomElement e = authData.documentElement().firstChildElement(QStringLiteral("CONFIGURATION")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("CONFIGURATION")))
        result.append(e);
    return result;
}

class AuthorizationXmlTest : public ::testing::Test {
protected:
    AuthorizationSources sources()
    {
        // The lambdas capture the fixture, so they answer from its members at the time of the
        // call. A test may change a member between two builds and the second one sees it.
        return {.isRMS = [this] { return rms; },
                .query = [this](const QString& sql) {
                    // Recorded before it is answered, so a statement that ends in an exception is
                    // in the list too.
                    queries.append(sql);
                    if (sql == kStoreFactsSQL) {
                        if (factsFail)
                            throw QmxException(QStringLiteral("Invalid object name 'configuration'"));
                        return QList<QVariantMap>{facts};
                    }
                    if (sql == kTemplateSQL)
                        return templateRows;
                    // Throws instead of returning no rows, so that a changed statement is not
                    // mistaken for an empty table.
                    throw QmxException(QStringLiteral("unexpected statement ") + sql);
                },
                .editionCode = [] { return QStringLiteral("RMS_SO"); },
                .databaseType = [] { return QStringLiteral("mssql"); },
                .mailTemplateTable = [] { return QStringLiteral("[quillbay_mailertemplates]"); },
                .mailTemplateDir = [this] { return templateDir.path(); },
                .mailTemplateUploaded = [this] { ++uploaded; }};
    }

    QString authDataText(int purpose = 0)
    {
        const AuthorizationXml builder(tableXML, sources(),
                                       [this](const QString& text, quint32 color) { log.append({text, color}); });
        return builder.getAuthorizationXML(purpose, 0);
    }

    QDomDocument authData(int purpose = 0) { return parse(authDataText(purpose)); }

    QString writeTemplate(const QString& name, const QByteArray& content, qint64 modifiedUtc)
    {
        const QString path = test::writeFile(templateDir.path(), name, content);
        // setFileTime() needs an open file, and ReadWrite opens it without truncating, so the
        // content just written stays.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(modifiedUtc), QFileDevice::FileModificationTime));
        return path;
    }

    // Left untouched this is a null document, which stands for table definitions that could not be
    // found.
    QDomDocument tableXML;
    bool rms = false;
    // Has an effect only together with rms, since the store facts are not queried otherwise.
    bool factsFail = false;
    QVariantMap facts;
    QList<QVariantMap> templateRows;
    QTemporaryDir templateDir;
    QStringList queries;
    int uploaded = 0;
    QList<QPair<QString, quint32>> log;
};

TEST_F(AuthorizationXmlTest, RmsStoreFactsAreEscapedAndTheDocumentParses)
{
    rms = true;
    // The values hold &, <, > and both kinds of quote, so they come back unchanged only if they
    // were escaped on the way out.
    facts = {{QStringLiteral("StoreEmail"), QStringLiteral("R&D <orders>@shop.example")},
             {QStringLiteral("serialnumber"), QStringLiteral("SN\"1'")},
             {QStringLiteral("storecount"), 1},
             {QStringLiteral("poscount"), 3}};
    const QString text = authDataText(6);

    // Checked on the raw text, because parsing would hide a declaration in front of the root
    // element or line breaks between the elements.
    EXPECT_TRUE(text.startsWith(QLatin1String("<AUTHDATA VERSION=\"2\">"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    const QDomDocument document = parse(text);
    // Comparing whole lists fixes the order and the number of the fields as well as their values.
    // The source's mssql is expected in upper case.
    EXPECT_EQ(fields(document),
              (QStringList{QStringLiteral("STOREEMAIL=R&D <orders>@shop.example"), QStringLiteral("SERIALNUMBER=SN\"1'"),
                           QStringLiteral("STORECOUNT=1"), QStringLiteral("POSCOUNT=3"),
                           QStringLiteral("EDITIONCODE=RMS_SO"), QStringLiteral("SYNCPURPOSE=TIMED_ITEM_SYNC"),
                           QStringLiteral("TABLESVERSION=0"), QStringLiteral("DATABASEENGINE=MSSQL")}));
    EXPECT_EQ(queries.first(), kStoreFactsSQL);
}

TEST_F(AuthorizationXmlTest, UnreadableRmsConfigurationSendsFallbackFacts)
{
    rms = true;
    factsFail = true;
    // Only the four store facts matter here. The failed query must not reach the caller: question
    // marks replace the two texts and 0 replaces both counts.
    EXPECT_EQ(fields(authData()).mid(0, 4), (QStringList{QStringLiteral("STOREEMAIL=?"), QStringLiteral("SERIALNUMBER=?"),
                                                        QStringLiteral("STORECOUNT=0"), QStringLiteral("POSCOUNT=0")}));
}

TEST_F(AuthorizationXmlTest, OtherDatabasesSendNoStoreFacts)
{
    EXPECT_EQ(fields(authData(2)),
              (QStringList{QStringLiteral("EDITIONCODE=RMS_SO"), QStringLiteral("SYNCPURPOSE=GET_WEB_ORDERS"),
                           QStringLiteral("TABLESVERSION=0"), QStringLiteral("DATABASEENGINE=MSSQL")}));
    EXPECT_FALSE(queries.contains(kStoreFactsSQL));
}

TEST_F(AuthorizationXmlTest, MissingTableDefinitionsAreReportedAndMailTemplatesSent)
{
    // With equal stamps, 7 and 7, the template counts as already uploaded. The entry is therefore
    // expected although the folder holds no such file.
    templateRows = {{{QStringLiteral("templatefile"), QStringLiteral("thankyou.xml")},
                     {QStringLiteral("lastupdated"), 7},
                     {QStringLiteral("lastuploaded"), 7}}};
    const QList<QDomElement> entries = configurations(authData());
    // Must be an ASSERT, as entries.at(1) below is out of range on a shorter list.
    ASSERT_EQ(entries.size(), 2);
    const QDomElement tablesEntry = entries.first();
    EXPECT_EQ(tablesEntry.attribute(QStringLiteral("MTIME")), QStringLiteral("-1"));
    EXPECT_EQ(tablesEntry.attribute(QStringLiteral("NAME")), QStringLiteral("tables.xml"));
    EXPECT_EQ(tablesEntry.attribute(QStringLiteral("STATE")), QStringLiteral("missing"));
    EXPECT_FALSE(tablesEntry.hasAttribute(QStringLiteral("EDITIONCODE")));
    EXPECT_TRUE(tablesEntry.text().isEmpty());
    EXPECT_EQ(entries.at(1).attribute(QStringLiteral("NAME")), QStringLiteral("thankyou.xml"));
}

TEST_F(AuthorizationXmlTest, TableDefinitionsTravelAsBase64)
{
    // The edition code is given in lower case and expected in upper case. The one successful pass
    // is what makes the state enabled.
    tableXML = tables(QStringLiteral("<TABLE NAME=\"Item\"><STATISTICS SUCCESSFUL=\"TRUE\"/></TABLE>"),
                      QStringLiteral("MTIME=\"1700000000\" EDITIONCODE=\"rms_so\" VERSION=\"11\""));
    // value(0) gives a null element if the list is empty, so the checks below fail without a
    // crash.
    const QDomElement entry = configurations(authData()).value(0);
    EXPECT_EQ(entry.attribute(QStringLiteral("MTIME")), QStringLiteral("1700000000"));
    EXPECT_EQ(entry.attribute(QStringLiteral("EDITIONCODE")), QStringLiteral("RMS_SO"));
    EXPECT_EQ(entry.attribute(QStringLiteral("NAME")), QStringLiteral("tables.xml"));
    EXPECT_EQ(entry.attribute(QStringLiteral("STATE")), QStringLiteral("enabled"));
    const QDomDocument sent = parse(QString::fromUtf8(QByteArray::fromBase64(entry.text().toLatin1())));
    EXPECT_EQ(sent.documentElement().tagName(), QStringLiteral("TABLES"));
    EXPECT_EQ(sent.documentElement().firstChildElement(QStringLiteral("TABLE")).attribute(QStringLiteral("NAME")),
              QStringLiteral("Item"));
    // Without a Customer table no mail template goes out.
    EXPECT_EQ(configurations(authData()).size(), 1);
    // The list has grown over both builds above, so this covers the two of them.
    EXPECT_FALSE(queries.contains(kTemplateSQL));

    tableXML = tables(QString());
    // A document without an MTIME gives 0, while no document at all gives -1.
    EXPECT_EQ(configurations(authData()).value(0).attribute(QStringLiteral("MTIME")), QStringLiteral("0"));
}

struct StateCase {
    const char* name;
    const char* tables;
    const char* state;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class TablesState : public AuthorizationXmlTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(TablesState, FromTheLastPassOfEachEnabledTable)
{
    tableXML = tables(QString::fromUtf8(GetParam().tables));
    // Converted to std::string so that the comparison with the char pointer is by content and not
    // by address.
    EXPECT_EQ(configurations(authData()).value(0).attribute(QStringLiteral("STATE")).toStdString(), GetParam().state);
}

// One hard failure decides for failed wherever it stands, hence the first two cases in opposite
// order, and a missing SOFT counts as hard. A success or a soft failure is enough for enabled,
// even beside a table that never ran. If no enabled table has a SUCCESSFUL value that can be read,
// the state stays pending.
INSTANTIATE_TEST_SUITE_P(
    Cases, TablesState,
    ::testing::Values(
        StateCase{"HardFailureAndSuccess",
                  "<TABLE NAME=\"A\"><STATISTICS SUCCESSFUL=\"FALSE\" SOFT=\"FALSE\"/></TABLE>"
                  "<TABLE NAME=\"B\"><STATISTICS SUCCESSFUL=\"TRUE\"/></TABLE>",
                  "failed"},
        StateCase{"SuccessThenHardFailure",
                  "<TABLE NAME=\"B\"><STATISTICS SUCCESSFUL=\"1\"/></TABLE>"
                  "<TABLE NAME=\"A\"><STATISTICS SUCCESSFUL=\"false\"/></TABLE>",
                  "failed"},
        StateCase{"SoftFailureAndNeverSynchronised",
                  "<TABLE NAME=\"A\"><STATISTICS SUCCESSFUL=\"FALSE\" SOFT=\"TRUE\"/></TABLE><TABLE NAME=\"B\"/>",
                  "enabled"},
        StateCase{"NoStatistics", "<TABLE NAME=\"A\"/><TABLE NAME=\"B\"><STATISTICS/></TABLE>", "pending"},
        StateCase{"DisabledTablesDoNotCount",
                  "<TABLE NAME=\"A\" ENABLED=\"FALSE\"><STATISTICS SUCCESSFUL=\"FALSE\"/></TABLE>"
                  "<TABLE NAME=\"B\"><STATISTICS SUCCESSFUL=\"true\"/></TABLE>",
                  "enabled"},
        StateCase{"UnknownValueChangesNothing", "<TABLE NAME=\"A\"><STATISTICS SUCCESSFUL=\"maybe\"/></TABLE>",
                  "pending"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthorizationXmlTest, MailTemplateEntries)
{
    tableXML = tables(QStringLiteral("<TABLE NAME=\"customer\"/>"));
    // The file differs from the row on purpose. If it were read in spite of the equal stamps 5 and
    // 5, the entry would show 1500000000 and some content, and not the row's own 5.
    writeTemplate(QStringLiteral("same.xml"), "changed on disk", 1500000000);
    writeTemplate(QStringLiteral("changed.xml"), "line 1\nline 2", 1600000000);
    templateRows = {
        {{QStringLiteral("templatefile"), QStringLiteral("same.xml")},
         {QStringLiteral("lastupdated"), 5},
         {QStringLiteral("lastuploaded"), 5}},
        {{QStringLiteral("templatefile"), QStringLiteral("changed.xml")},
         {QStringLiteral("lastupdated"), 9},
         {QStringLiteral("lastuploaded"), 2}},
        {{QStringLiteral("templatefile"), QStringLiteral("gone.xml")},
         {QStringLiteral("lastupdated"), 9},
         {QStringLiteral("lastuploaded"), 2}},
        {{QStringLiteral("templatefile"), QStringLiteral("bad.xml")},
         {QStringLiteral("lastupdated"), QStringLiteral("soon")},
         {QStringLiteral("lastuploaded"), 2}},
    };

    // Skips the entry of the table definitions, which comes first.
    const QList<QDomElement> entries = configurations(authData()).mid(1);
    ASSERT_EQ(entries.size(), 4);
    struct Expected {
        const char* name;
        const char* mtime;
        const char* state;
        QByteArray content;
    };
    // The two lines of changed.xml are sent with CR LF after each, including the last, which has
    // no line end on disk. The 1600000000 expected for gone.xml and bad.xml is the file time of
    // changed.xml, the row before them, so these values depend on the order of the rows.
    const QList<Expected> expected = {{"same.xml", "5", "enabled", {}},
                                      {"changed.xml", "1600000000", "enabled", "line 1\r\nline 2\r\n"},
                                      {"gone.xml", "1600000000", "missing", {}},
                                      {"bad.xml", "1600000000", "failed", {}}};
    // One index serves both lists; the size check above keeps it within the four expected rows.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QDomElement& entry = entries.at(i);
        SCOPED_TRACE(expected.at(i).name);
        EXPECT_EQ(entry.attribute(QStringLiteral("NAME")).toStdString(), expected.at(i).name);
        EXPECT_EQ(entry.attribute(QStringLiteral("TYPE")), QStringLiteral("MAIL"));
        EXPECT_EQ(entry.attribute(QStringLiteral("EDITIONCODE")), QStringLiteral("RMS_SO"));
        EXPECT_EQ(entry.attribute(QStringLiteral("MTIME")).toStdString(), expected.at(i).mtime);
        EXPECT_EQ(entry.attribute(QStringLiteral("STATE")).toStdString(), expected.at(i).state);
        EXPECT_EQ(QByteArray::fromBase64(entry.text().toLatin1()), expected.at(i).content);
    }
    // Only changed.xml was read and sent. The unchanged, the missing and the unreadable row must
    // not be reported as uploaded.
    EXPECT_EQ(uploaded, 1);
    ASSERT_EQ(log.size(), 1);
    EXPECT_THAT(log.first().first.toStdString(),
                HasSubstr("Mail Engine: ERROR PARSING XML for email template: bad.xml error: \"soon\""));
    EXPECT_EQ(log.first().second, LogColor::Red);
}

TEST_F(AuthorizationXmlTest, TemplateNamesCannotLeaveTheTemplateFolder)
{
    QTemporaryDir outside;
    // The file really exists, so the state missing below can only come from how the name is
    // handled.
    test::writeFile(outside.path(), QStringLiteral("secret.xml"), "not a template");
    templateRows = {{{QStringLiteral("templatefile"), outside.path() + QStringLiteral("/secret.xml")},
                     {QStringLiteral("lastupdated"), 2},
                     {QStringLiteral("lastuploaded"), 1}}};
    const QDomElement entry = configurations(authData()).value(1);
    EXPECT_EQ(entry.attribute(QStringLiteral("STATE")), QStringLiteral("missing"));
    EXPECT_TRUE(entry.text().isEmpty());
}

TEST_F(AuthorizationXmlTest, WindowsFolderPartsOfTemplateNamesAreDropped)
{
    // The file lies directly in the template folder, so it is found only if backslashes count as
    // separators on every platform and all but the last part is dropped.
    test::writeFile(templateDir.path(), QStringLiteral("order.xml"), "<MAIL/>");
    templateRows = {{{QStringLiteral("templatefile"), QStringLiteral("..\\MailTemplates\\order.xml")},
                     {QStringLiteral("lastupdated"), 2},
                     {QStringLiteral("lastuploaded"), 1}}};
    const QDomElement entry = configurations(authData()).value(1);
    EXPECT_EQ(entry.attribute(QStringLiteral("STATE")), QStringLiteral("enabled"));
    // The single line had no line end on disk and gets one when sent.
    EXPECT_EQ(QByteArray::fromBase64(entry.text().toLatin1()), QByteArray("<MAIL/>\r\n"));
}

}  // namespace
}  // namespace qmx
