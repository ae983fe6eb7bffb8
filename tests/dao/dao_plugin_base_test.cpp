/*
 * Exercises the plugin base class through a small test subclass on a recording session: how
 * statements run, what reaches the debug and user logs, which SQL text is built and how a web
 * order is stored. The fixture gives the plugin a log sink and a fixed clock, so generated dates
 * can be compared as text. Statements end in the session, which keeps their text and parameters
 * and can be told to refuse those containing a given word. Built SQL is compared in full, spaces
 * included, so even a change of layout fails a test.
 */
#include "dao/dao_plugin_base.h"

#include "dao_test_support.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "recording_session.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::RecordingSession;

// Serves as the session's own string and as text to be logged. Its password is what the masking
// test looks for in both logs.
const QString kConnection = QStringLiteral("Provider=SQLOLEDB.1;Password=Hunter2;User ID=sa;Initial Catalog=Pos;"
                                           "Data Source=shop");

class PluginBaseTest : public ::testing::Test {
protected:
    // The plugin receives the session's own table test, so its questions about tables are answered
    // by the scripted list.
    PluginBaseTest() : session(kConnection), plugin(session, log.debugger(), session.tableExistsTest())
    {
        plugin.SetLogger(userLog.sink());
        // Fixed just after the end of February in a leap year, with a one-digit minute-second
        // part, so date arithmetic and zero padding both show in the expected SQL.
        plugin.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)); });
    }

    // Members are built in the order of declaration, whatever the initialiser list says. The
    // session and the debug log must stay above the plugin, whose constructor uses both.
    RecordingSession session;
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    test::TestPlugin plugin;
};

TEST_F(PluginBaseTest, ExecuteSendsTheTextAsWrittenAndLogsIt)
{
    // The colons are the point: neither the quoted :word nor the bare :c may be taken for a
    // parameter, so the text arrives unchanged with nothing bound.
    EXPECT_TRUE(plugin.execute(QStringLiteral("UPDATE t SET a=':word' WHERE b = :c")));
    ASSERT_EQ(session.statements().size(), 1);
    EXPECT_EQ(session.statements().at(0).text, QStringLiteral("UPDATE t SET a=':word' WHERE b = :c"));
    EXPECT_TRUE(session.statements().at(0).parameters.isEmpty());
    EXPECT_EQ(log.messages(), (QStringList{"[Test]: Executing UPDATE t SET a=':word' WHERE b = :c", "Executed OK"}));
}

TEST_F(PluginBaseTest, ExecuteWithArgumentsFillsThePatternOnce)
{
    // The first argument itself contains %s. The pattern is filled in one pass, so that inner %s
    // survives and 7 goes to %d; a second pass would disturb it. The final false turns off the
    // debug lines for this statement.
    plugin.execute(QStringLiteral("DELETE FROM %s WHERE ID=%d"), {QStringLiteral("[x%s]"), 7}, false);
    EXPECT_EQ(session.texts(), (QStringList{"DELETE FROM [x%s] WHERE ID=7"}));
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(PluginBaseTest, ExecuteLetsDatabaseErrorsThrough)
{
    session.failOn(QStringLiteral("CREATE"), QStringLiteral("table exists"));
    // Unlike tryExecute, execute has no tolerance: a caller that can go on without the statement
    // has to use the other method.
    EXPECT_THROW(plugin.execute(QStringLiteral("CREATE TABLE t (a int)")), db::EDatabaseError);
}

// An installer step that a back end refuses (a column that exists, say) must not show in the
// user log at every connect.
TEST_F(PluginBaseTest, TryExecuteTurnsAFailureIntoFalseAndADebugLineOnly)
{
    session.failOn(QStringLiteral("ALTER"), QStringLiteral("column exists"));
    // The false argument suppresses the usual "Executing" line, but a failure is still noted in
    // the debug log.
    EXPECT_FALSE(plugin.tryExecute(QStringLiteral("ALTER TABLE t ADD a int"), false));
    EXPECT_EQ(log.messages(), (QStringList{"[Test]: tryExecute FAILED but continuing anyway, error was: column exists"}));
    EXPECT_TRUE(userLog.lines.isEmpty()) << userLog.text().toStdString();

    EXPECT_TRUE(plugin.tryExecute(QStringLiteral("SELECT 1"), true));
}

TEST_F(PluginBaseTest, TryExecuteWithParametersBindsTheValuesAndToleratesAFailure)
{
    // The apostrophe would end an SQL literal if it were pasted into the text. As a bound value it
    // needs no quoting, and the statement keeps its :logdata placeholder.
    db::Parameters parameters;
    parameters.set(QStringLiteral("logdata"), QStringLiteral("it's done"));
    EXPECT_TRUE(plugin.tryExecute(QStringLiteral("INSERT INTO t (a) VALUES (:logdata)"), parameters, false));
    ASSERT_EQ(session.statements().size(), 1);
    EXPECT_EQ(session.statements().first().text, QStringLiteral("INSERT INTO t (a) VALUES (:logdata)"));
    EXPECT_EQ(session.statements().first().parameters.items().value(0).second, QVariant(QStringLiteral("it's done")));

    session.failOn(QStringLiteral("INSERT"), QStringLiteral("no such table"));
    // The overload with parameters has the same tolerance: false for the caller, one debug line
    // and nothing in the user log.
    EXPECT_FALSE(plugin.tryExecute(QStringLiteral("INSERT INTO t (a) VALUES (:logdata)"), parameters, false));
    EXPECT_EQ(log.messages(), (QStringList{"[Test]: tryExecute FAILED but continuing anyway, error was: no such table"}));
    EXPECT_TRUE(userLog.lines.isEmpty()) << userLog.text().toStdString();
}

// A debug log that can no longer be written (disk full) is switched off and changes nothing.
TEST_F(PluginBaseTest, TryExecuteKeepsItsResultWhenTheDebugLogCannotBeWritten)
{
    session.failOn(QStringLiteral("ALTER"), QStringLiteral("column exists"));
    // The limit equals the present size of the log, so the next write to it fails. The lambda
    // collects problems as text and returns them joined; an empty string means that all conditions
    // held.
    const QString outcome = test::runWithFileSizeLimit(log.text().size(), [&] {
        QStringList wrong;
        try {
            if (plugin.tryExecute(QStringLiteral("ALTER TABLE t ADD a int"), true))
                wrong << QStringLiteral("tryExecute answered true");
            // Shows that a later statement still succeeds after the log has been lost, so the
            // failed write left no lasting effect on the plugin.
            if (!plugin.tryExecute(QStringLiteral("SELECT 1"), true))
                wrong << QStringLiteral("the next step failed");
        } catch (const std::exception& e) {
            wrong << QStringLiteral("raised: ") + QString::fromUtf8(e.what());
        }
        if (!userLog.messages(LogColor::Red).isEmpty())
            wrong << QStringLiteral("red lines: ") + userLog.messages(LogColor::Red).join(QStringLiteral(" | "));
        // After a failed write the log must be closed, otherwise the following lines would run
        // into the same error again.
        if (log.debugger().isOpen())
            wrong << QStringLiteral("the debug log is still open");
        // Two statements tried to log, yet exactly one report may be shown: the loss is announced
        // once and not for each line.
        if (log.prompts().shown.size() != 1)
            wrong << QStringLiteral("%1 reports").arg(log.prompts().shown.size());
        return wrong.join(QStringLiteral("; "));
    });
    EXPECT_EQ(outcome, QString());
}

TEST_F(PluginBaseTest, TryExecuteStillRaisesWhatIsNotADatabaseError)
{
    // Two placeholders with one argument is a mistake in the calling code, not a refusal by the
    // database. It raises while the text is being built, so no statement reaches the session.
    EXPECT_THROW(plugin.tryExecute(QStringLiteral("%s %s"), {QStringLiteral("one")}, true), QmxException);
    EXPECT_TRUE(session.statements().isEmpty());
}

TEST_F(PluginBaseTest, NoPasswordReachesAnyLog)
{
    // The password sits in the database's error message as well as in the statement, so masking
    // has to cover error texts and not just the SQL being logged.
    session.failOn(QStringLiteral("Customer"), QStringLiteral("Cannot update: EncryptedPassword='Hunter2' refused"));
    plugin.tryExecute(QStringLiteral("UPDATE Customer SET EncryptedPassword='Hunter2' WHERE ID=%d"), {1}, true);
    plugin.Debug(QStringLiteral("Connecting to %s"), {kConnection}, 1);
    plugin.LogNew(QStringLiteral("Connected to ") + kConnection, LogColor::Blue);

    EXPECT_FALSE(log.text().contains(QStringLiteral("Hunter2"))) << log.text().toStdString();
    EXPECT_FALSE(userLog.text().contains(QStringLiteral("Hunter2"))) << userLog.text().toStdString();
    // These two checks also prove that the lines were written at all; without them, empty logs
    // would satisfy the checks above. Masking replaces only the value and leaves the key and the
    // neighbouring settings readable.
    EXPECT_TRUE(log.text().contains(QStringLiteral("EncryptedPassword='**********'")));
    EXPECT_TRUE(userLog.text().contains(QStringLiteral("Password=**********;User ID=sa")));
}

TEST_F(PluginBaseTest, DebugPrefixesThePluginNameOnlyWhenFormatting)
{
    // With arguments the plugin name goes in front and the pattern is filled. Without them the
    // text passes through untouched, so a stray %s does no harm.
    plugin.Debug(QStringLiteral("table %s has %d rows"), {QStringLiteral("Item"), 3}, 1);
    plugin.Debug(QStringLiteral("as it is: %s"), 1);
    // The last argument is the detail level. 500 lies beyond what this log accepts, so the line is
    // dropped and the list below holds two entries.
    plugin.Debug(QStringLiteral("too deep"), 500);
    EXPECT_EQ(log.messages(), (QStringList{"[Test]: table Item has 3 rows", "as it is: %s"}));
}

TEST_F(PluginBaseTest, LogNewWritesNothingBeforeASinkIsSet)
{
    // Built without the fixture's plugin because that one already has a sink. A message sent too
    // early is dropped and not held back: after SetLogger only the later line appears.
    RecordingSession other;
    test::TestPlugin fresh(other, log.debugger(), other.tableExistsTest());
    fresh.LogNew(QStringLiteral("lost"), LogColor::Red);  // must not crash
    fresh.SetLogger(userLog.sink());
    fresh.LogNew(QStringLiteral("kept"), LogColor::Purple);
    ASSERT_EQ(userLog.lines.size(), 1);
    EXPECT_EQ(userLog.lines.at(0).message, QStringLiteral("Test Plugin: kept"));
    EXPECT_EQ(userLog.lines.at(0).color, LogColor::Purple);
}

TEST_F(PluginBaseTest, DropTableIsTolerantAndQuotesTheName)
{
    // A closing bracket inside a bracketed name must be doubled, so Qmx_a]b becomes [Qmx_a]]b].
    // Left single, it would end the name early.
    EXPECT_TRUE(plugin.DropTable(QStringLiteral("Qmx_a]b")));
    session.failOn(QStringLiteral("DROP"), QStringLiteral("no such table"));
    EXPECT_FALSE(plugin.DropTable(QStringLiteral("Missing")));
    // The refused statement is recorded too, so this list shows what was sent and not what
    // succeeded.
    EXPECT_EQ(session.texts(), (QStringList{"DROP TABLE [Qmx_a]]b]", "DROP TABLE [Missing]"}));
}

// Pins down what a back end inherits when it overrides nothing. Changing one of these answers
// changes each plugin that relies on it.
TEST_F(PluginBaseTest, BaseAnswersOfTheContract)
{
    EXPECT_EQ(plugin.getInternalTablePrefix(), QStringLiteral("Quillmart_"));
    EXPECT_EQ(plugin.databaseType(), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(plugin.KexTableName(), QStringLiteral("quillbay_kextable"));
    EXPECT_EQ(plugin.prefixNavTable(QStringLiteral("WebCategory")), QStringLiteral("Quillmart_WebCategory"));
    EXPECT_EQ(plugin.columnLengthSQL(QStringLiteral("d.note")), QStringLiteral("LEN(CONVERT(nvarchar,d.note))"));
    EXPECT_EQ(plugin.withNoLock(QStringLiteral("[Item]")), QStringLiteral("[Item]"));
    EXPECT_EQ(plugin.connectionPresentSQL(), QStringLiteral("SELECT 0"));
    EXPECT_EQ(plugin.getDefaultCommandTimeout(), 30);
    EXPECT_TRUE(plugin.supportsRightOuterJoin());
    EXPECT_FALSE(plugin.supportsLimit());
    EXPECT_EQ(plugin.getTableName(QStringLiteral("quillbay_mailertemplates")), QStringLiteral("quillbay_mailertemplates"));
    // An integer checksum column needs no conversion, so the expression comes back as it was
    // given.
    EXPECT_EQ(plugin.checksumToString(QStringLiteral("c.x"), db::FieldKind::Int32), QStringLiteral("c.x"));
    EXPECT_EQ(plugin.formatDate(QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9))), QStringLiteral("'2024-03-01 17:05:09'"));
    // Spaces and punctuation are dropped and letters lowered before joining: "My Shop-2" gives
    // myshop2 and "Item Master" gives itemmaster, with the profile placed first.
    EXPECT_EQ(plugin.formatInternalTableName(QStringLiteral("Item Master"), QStringLiteral("My Shop-2")),
              QStringLiteral("Qmxmyshop2_itemmaster"));
    EXPECT_TRUE(plugin.GetQmxMailStoreSQL().isEmpty());
    // An empty statement is how a back end says that it has no mail queue of this kind; the
    // facade's insertQmxMail then runs nothing and returns false.
    EXPECT_TRUE(plugin.insertQmxMailSQL(QStringLiteral("t"), 1, QStringLiteral("a@b"), QString()).isEmpty());
    QStringList tables;
    // False means that the plugin offers no list of its own, which leaves the table names to be
    // read from the connection.
    EXPECT_FALSE(plugin.GetTableNames(tables));
    QString sql;
    EXPECT_FALSE(plugin.loadSelectQuery(QStringLiteral("c.CheckSumID"), QStringLiteral("c"), sql,
                                        TQuillSelectQueryType::sqlSelectImages));
    EXPECT_FALSE(plugin.updateSyncProperty(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(plugin.migrateSyncChecksumIDToInteger(QStringLiteral("c")));
    EXPECT_FALSE(plugin.hasPrimaryKey(QStringLiteral("c")));
    EXPECT_FALSE(plugin.UpdateUnprocessedQuantityCount());
    EXPECT_TRUE(plugin.RefreshDatasetAfterBatchCommit());
    EXPECT_FALSE(plugin.parseWebOrder({}));
    // Holds for all the calls above: the base gives its answers, including the refusals, without
    // touching the database.
    EXPECT_TRUE(session.statements().isEmpty());
}

TEST_F(PluginBaseTest, DialectFragmentsAreTheSqlServerForms)
{
    EXPECT_EQ(plugin.isNullSQL(QStringLiteral("Checksum"), QStringLiteral("0")), QStringLiteral("ISNULL(Checksum, 0)"));
    EXPECT_EQ(plugin.convertToTextSQL(QStringLiteral("x")), QStringLiteral("CONVERT(nvarchar,x)"));
    EXPECT_EQ(plugin.convertToDateTimeSQL(QStringLiteral("x")), QStringLiteral("CONVERT(smalldatetime, x)"));
    EXPECT_EQ(plugin.currentDateTimeSQL(), QStringLiteral("GETDATE()"));
    // The parentheses keep the sum together when the fragment is placed inside a larger
    // expression.
    EXPECT_EQ(plugin.concatenationSQL({QStringLiteral("N'a'"), QStringLiteral("?")}), QStringLiteral("(N'a' + ?)"));
    // topSQL brings its own trailing space and limitSQL is empty here, so a query can include both
    // fragments and leave it to the plugin which of them has text.
    EXPECT_EQ(QStringLiteral("SELECT ") + plugin.topSQL(1) + QStringLiteral("* FROM t") + plugin.limitSQL(1),
              QStringLiteral("SELECT TOP 1 * FROM t"));
    EXPECT_EQ(plugin.castToCacheKeySQL(QStringLiteral("Item.ID"), CacheKeyColumn{CacheKeyType::Text}),
              QStringLiteral("CAST(Item.ID AS nvarchar(250))"));
    EXPECT_EQ(plugin.castToCacheKeySQL(QStringLiteral("Item.ID"), CacheKeyColumn{CacheKeyType::Integer}),
              QStringLiteral("CAST(Item.ID AS BIGINT)"));
}

TEST_F(PluginBaseTest, RowLimitFollowsSupportsLimit)
{
    // Overrides a single flag, to show that both fragments consult it through the virtual call.
    // For 5 rows topSQL becomes empty and limitSQL gives " LIMIT 5" with its leading space.
    class LimitPlugin : public test::TestPlugin {
    public:
        using TestPlugin::TestPlugin;
        bool supportsLimit() const override { return true; }
    };
    LimitPlugin limited(session, log.debugger(), session.tableExistsTest());
    EXPECT_EQ(QStringLiteral("SELECT ") + limited.topSQL(5) + QStringLiteral("* FROM t") + limited.limitSQL(5),
              QStringLiteral("SELECT * FROM t LIMIT 5"));
}

TEST_F(PluginBaseTest, FieldIsInTableReadsTheCatalogueQuery)
{
    // The session gives these rows to a query containing this text. Only the name column matters
    // for the result.
    session.answer(QStringLiteral("FROM columns"),
                   test::makeRows({"name", "type"}, {{QStringLiteral("ID"), QStringLiteral("Integer")},
                                                     {QStringLiteral("Name"), QStringLiteral("String")}}));
    EXPECT_TRUE(plugin.fieldIsInTable(QStringLiteral("Name"), QStringLiteral("Item")));
    // Field names are compared with their case, unlike the facade's table lookups, which ignore
    // it.
    EXPECT_FALSE(plugin.fieldIsInTable(QStringLiteral("name"), QStringLiteral("Item")));
    EXPECT_EQ(session.texts().first(), QStringLiteral("SELECT name FROM columns WHERE table_name IN ('Item')"));
    // The catalogue statement has to run as a query, because its rows are needed; a plain execute
    // would return none.
    EXPECT_TRUE(session.statements().first().query);
}

TEST_F(PluginBaseTest, ConfigureDatasetChoosesAClientCursor)
{
    db::Connection connection;
    db::Dataset dataset(connection);
    // Set to the opposite value first, so that the check below cannot pass on a default.
    dataset.setCursorLocation(db::CursorLocation::Server);
    plugin.configureDataset(dataset, TQMAppType::qmxSync);
    EXPECT_EQ(dataset.cursorLocation(), db::CursorLocation::Client);
}

TEST(PluginBaseHelpers, Normalize)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {" -_!", ""},
        {"My Shop-2_Default", "myshop2default"},
        {"Caf\xc3\xa9 \xc3\x84pfel", "cafpfel"},
        {"\xc4\xb0tem \xe2\x84\xaa" "ey", "temey"},  // letters that lower to ASCII still go
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQuillSyncDAOPluginBase::normalize(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(PluginBaseHelpers, StrCRC32)
{
    // The result has eight upper-case hex digits with leading zeros kept, so the empty string
    // gives eight zeros and not a single one.
    EXPECT_EQ(TQuillSyncDAOPluginBase::StrCRC32(QString()), QStringLiteral("00000000"));
    // The standard check input for CRC-32. If this value changes, the polynomial, the start value
    // or the bit order has changed.
    EXPECT_EQ(TQuillSyncDAOPluginBase::StrCRC32(QStringLiteral("123456789")), QStringLiteral("CBF43926"));
    // These values are part of table names that already exist in databases, such as
    // Qmx_E35E00DF_item, so another result would make the program look for tables under other
    // names.
    EXPECT_EQ(TQuillSyncDAOPluginBase::StrCRC32(QStringLiteral("default")), QStringLiteral("E35E00DF"));
    EXPECT_EQ(TQuillSyncDAOPluginBase::StrCRC32(QStringLiteral("default_item")), QStringLiteral("5AEA1E18"));
}

TEST(PluginBaseHelpers, GetConnectionStringValueMatchesWholeKeys)
{
    // "Catalog Name" comes first on purpose: a search by substring would stop there, or at the
    // tail of "INITIAL catalog". Keys match as a whole and without regard to case, so plain
    // "Catalog" finds nothing, and a key that is absent gives an empty string.
    RecordingSession session(QStringLiteral("Provider=MSDASQL;Catalog Name=wrong;INITIAL catalog=ShopDB;"
                                            "Data Source=Srv"));
    test::DebugLogCapture log;
    test::TestPlugin plugin(session, log.debugger(), session.tableExistsTest());
    EXPECT_EQ(plugin.GetConnectionStringValue(QStringLiteral("initial Catalog")), QStringLiteral("ShopDB"));
    EXPECT_EQ(plugin.GetConnectionStringValue(QStringLiteral("Catalog")), QString());
    EXPECT_EQ(plugin.GetConnectionStringValue(QStringLiteral("data source")), QStringLiteral("Srv"));
    EXPECT_EQ(plugin.GetConnectionStringValue(QStringLiteral("Password")), QString());
}

// The order-inbox statements of the base.
class PluginBaseOrdersTest : public PluginBaseTest {};

TEST_F(PluginBaseOrdersTest, MailQueueStatements)
{
    // One row is queued for each template whose file name starts with thankyou. @@IDENTITY
    // supplies the order's id, so this statement has to follow the insert into Exchange on the
    // same connection. The last retry is set one day back, 29 February here, so the mail counts as
    // due at once.
    EXPECT_EQ(plugin.generateQmxMailOrderInsertionSQL({}),
              QStringLiteral("INSERT INTO quillbay_mailer  (mailto, mailweborder, mailtemplate, mailcreated,"
                             "maillastretry, mailvariables,maillasthandler,maillaststatus,mailretries)  SELECT '', "
                             "@@IDENTITY, templatefile, '2024-03-01 17:05:09','2024-02-29 17:05:09','',0,0,0  FROM "
                             "[quillbay_mailertemplates] WHERE templatefile LIKE 'thankyou%'"));
    // Picks mails whose last retry is empty or past and which were created within seven days: 1
    // March less 7 gives 23 February. :NumRetries and :Status stay in the text as parameters for
    // the caller to bind.
    EXPECT_EQ(plugin.getMailerQuerySQL(),
              QStringLiteral("SELECT quillbay_mailer.*, Exchange.ID, Exchange.Comment, Exchange.Data  FROM "
                             "quillbay_mailer INNER JOIN Exchange ON mailweborder = Exchange.ID   WHERE   "
                             "((quillbay_mailer.maillastretry IS NULL) or  (quillbay_mailer.maillastretry < "
                             "'2024-03-01 17:05:09'))  AND mailretries < :NumRetries AND maillaststatus < :Status"
                             "    AND mailcreated > '2024-02-23 17:05:09'  ORDER BY mailcreated DESC "));
}

TEST_F(PluginBaseOrdersTest, PackingListSelect)
{
    // The left joins keep an order line whose item is no longer in the Item table; its lookup code
    // then shows as '?'. The description expression is used twice, as a column and for sorting.
    // The last check passes an empty one and expects no ORDER BY, and an id that is not a number
    // becomes 0.
    EXPECT_EQ(plugin.getPackingListItemsSQLByExchangeID(QStringLiteral("12"), QStringLiteral("Item.Description")),
              QStringLiteral("SELECT COALESCE(ItemLookupCode, '?') as ItemLookupCode,  "
                             "quillmart_weborderdetail.ItemID as OrderItemID, quillmart_weborderdetail.quantity as "
                             "OrderItemQuantity, quillmart_weborderdetail.description as OrderItemDescription,  "
                             "quillmart_weborderdetail.price as OrderItemPrice,   Item.Description as ItemDescription "
                             ", Item.*, Item.Quantity as ItemQuantity, kex.*  FROM quillmart_weborderdetail  LEFT "
                             "JOIN Item ON quillmart_weborderdetail.ItemID=Item.ID  LEFT JOIN quillbay_kextable kex "
                             "ON Item.ID=kex.ItemID  WHERE weborderid=12 ORDER BY Item.Description"));
    // The id cannot carry SQL into the statement.
    EXPECT_TRUE(plugin.getPackingListItemsSQLByExchangeID(QStringLiteral("1; DROP TABLE Item"), QString())
                    .endsWith(QStringLiteral(" WHERE weborderid=0")));
}

TEST_F(PluginBaseOrdersTest, InsertWebOrderBindsTheOrderAndQueuesTheThankYouMail)
{
    TQuillmartWebOrder order;
    order.Number = QStringLiteral("W1001");
    // The colon inside the data must not be taken for a parameter name, and the apostrophes need
    // no quoting, since the text travels as a bound value.
    order.Data = QStringLiteral("<Order source='x:y'/>");
    order.Date = QDateTime(QDate(2024, 2, 2), QTime(10, 0));
    order.SendThankYouEmail = true;
    EXPECT_TRUE(plugin.insertWebOrder(order));

    // The order goes in first and the mail second, because the mail statement picks up the
    // identity that the first insert produced.
    ASSERT_EQ(session.statements().size(), 2);
    const auto& insert = session.statements().at(0);
    EXPECT_EQ(insert.text, QStringLiteral("INSERT INTO Exchange (Comment,Data,ProcessorCode,DateCreated,LastUpdated,"
                                          "Status) \n VALUES \n (:Comment,:Data,:ProcessorCode,:DateCreated,"
                                          ":LastUpdated, 0)"));
    // Flattens the bindings into name=value text, so that one comparison covers names, values and
    // order. Names are kept with their leading colon, and date-times appear in ISO form with
    // milliseconds.
    QStringList bound;
    for (const auto& [name, value] : insert.parameters.items())
        bound.append(name + QLatin1Char('=') + value.toString());
    EXPECT_EQ(bound, (QStringList{":Comment=W1001", ":Data=<Order source='x:y'/>", ":ProcessorCode=Quillbay",
                                  ":DateCreated=2024-02-02T10:00:00.000", ":LastUpdated=2024-02-02T10:00:00.000"}));
    // Building the text a second time gives the same result only because the fixture's clock
    // stands still; it contains the current time.
    EXPECT_EQ(session.statements().at(1).text, plugin.generateQmxMailOrderInsertionSQL(order));
    EXPECT_EQ(userLog.messages(LogColor::Purple),
              (QStringList{"Test Plugin: Preparing to insert weborder...",
                           "Test Plugin: Mail Engine Integration is enabled.. scheduling thank you email"}));
}

TEST_F(PluginBaseOrdersTest, InsertWebOrderWithoutMailRunsOneStatement)
{
    // An order left at its defaults asks for no mail, so only the insert runs, and the user log
    // says that the mail step was left out.
    EXPECT_TRUE(plugin.insertWebOrder({}));
    EXPECT_EQ(session.statements().size(), 1);
    EXPECT_TRUE(userLog.messages(LogColor::Purple).contains(QStringLiteral("Test Plugin: Mail Engine Integration is DISABLED")));
}

TEST_F(PluginBaseOrdersTest, InsertWebOrderFailuresAreLoggedInRed)
{
    TQuillmartWebOrder order;
    order.Number = QStringLiteral("W1001");
    order.SendThankYouEmail = true;
    // Mails that cannot be queued leave the order in the inbox; a caller that asks hears of them.
    session.failOn(QStringLiteral("quillbay_mailer"), QStringLiteral("no mail table"));
    // A failed mail does not undo the order: the call returns true and the transaction commits.
    // Reporting false would invite the caller to import an order that is already in the inbox.
    EXPECT_TRUE(plugin.insertWebOrder(order));
    EXPECT_EQ(session.transactionSteps(), (QStringList{"BEGIN", "COMMIT"}));
    const QString notQueued = QStringLiteral("insertWeborder: the thank-you mails of order W1001 could not be queued, "
                                             "so its customer gets none; the order itself was imported : no mail table");
    EXPECT_EQ(userLog.messages(LogColor::Red), (QStringList{QStringLiteral("Test Plugin: ") + notQueued}));
    userLog.lines.clear();
    // With this argument the caller receives the text, without the plugin prefix, and the red line
    // is left out. The message therefore goes to one place or the other, not to both.
    WebOrderRefusal told;
    EXPECT_TRUE(plugin.insertWebOrder(order, &told));
    EXPECT_EQ(told.mailsNotQueued, notQueued);
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty());

    userLog.lines.clear();
    session.failOn(QStringLiteral("INTO Exchange"), QStringLiteral("inbox refused"));
    // Here the order itself is refused, so the result is false. There is one red line only, as no
    // mail is attempted for an order that was not stored.
    EXPECT_FALSE(plugin.insertWebOrder(order));
    EXPECT_EQ(userLog.messages(LogColor::Red), (QStringList{"Test Plugin: insertWeborder: inbox refused"}));

    RecordingSession nothingWritten(kConnection);
    // An insert that raises no error but writes no row also counts as a failure and is rolled
    // back. The separate session keeps the earlier transaction steps out of the comparison.
    nothingWritten.setRowsAffected(0);
    test::TestPlugin other(nothingWritten, log.debugger(), nothingWritten.tableExistsTest());
    EXPECT_FALSE(other.insertWebOrder({}));
    EXPECT_EQ(nothingWritten.transactionSteps(), (QStringList{"BEGIN", "ROLLBACK"}));
}

}  // namespace
}  // namespace qmx
