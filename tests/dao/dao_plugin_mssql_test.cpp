/*
 * Pins the SQL text that the SQL Server plugin sends for quoting, catalogue queries, schema
 * changes, cache tables, key migration and uninstall. A recording session stands in for the
 * database: a test registers answers or failures by a fragment of the statement, calls the plugin,
 * then compares the recorded texts in order. Transactions are checked the same way, by where
 * BEGIN, COMMIT and ROLLBACK stand in that list. Times in the expected texts come from a fixed
 * clock, 2024-03-01T17:05:09. The last tests go through the facade and check that it picks this
 * plugin.
 */
#include "dao/dao_base.h"
#include "dao/plugins/dao_plugin_mssql.h"

#include "dao_plugin_mssql_fixture.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::MSSQLPluginTest;
using test::RecordingSession;

// Inside brackets only the closing bracket can end the name, and inside quotes only the quote can
// end the text, so these are the characters that get doubled.
TEST_F(MSSQLPluginTest, QuotingDoublesTheClosingCharacter)
{
    EXPECT_EQ(plugin.escapeTableName(QStringLiteral("Item")), QStringLiteral("[Item]"));
    // Both closing brackets are doubled, giving a]]b]] before the final one, so the rest of the
    // text stays inside the name instead of starting a new statement.
    EXPECT_EQ(plugin.escapeTableName(QStringLiteral("a]b];DROP TABLE x--")), QStringLiteral("[a]]b]];DROP TABLE x--]"));
    // The opening bracket stays single. Of the three closing ones, the first two are the doubled
    // one from the name and the last ends the identifier.
    EXPECT_EQ(plugin.escapeColumnName(QStringLiteral("Price [net]")), QStringLiteral("[Price [net]]]"));
    EXPECT_EQ(plugin.escapeString(QStringLiteral("O'Brien's")), QStringLiteral("'O''Brien''s'"));
    // A null text becomes an empty literal and not the word NULL, so the result can be placed in a
    // statement as it is.
    EXPECT_EQ(plugin.escapeString(QString()), QStringLiteral("''"));
    EXPECT_EQ(plugin.myName(), QStringLiteral("MSSQL"));
    EXPECT_EQ(plugin.databaseType(), QStringLiteral("MSSQL"));
    // The list is compared with its order, so moving an entry counts as a change just as adding
    // one does.
    EXPECT_EQ(plugin.getAttributeTypes(),
              (QStringList{"bit", "nvarchar(255)", "int", "datetime", "float"}));
}

TEST_F(MSSQLPluginTest, NoLockHintEndsInABlankSoTheNextClauseFollowsDirectly)
{
    // Callers append the next clause without a blank of their own; without the trailing one the
    // text would read "(NOLOCK)WHERE".
    EXPECT_EQ(plugin.withNoLock(QStringLiteral("[Item]")) + QStringLiteral("WHERE"),
              QStringLiteral("[Item] WITH (NOLOCK) WHERE"));
    // Two times are derived from the clock: a retry must lie before now, and the mail must be
    // newer than seven days, which gives 2024-02-23. The retry count and the status stay
    // placeholders for the caller to bind.
    EXPECT_EQ(plugin.getMailerQuerySQL(),
              QStringLiteral("SELECT quillbay_mailer.*, Exchange.ID, Exchange.Comment, Exchange.Data  FROM "
                             "quillbay_mailer WITH (NOLOCK)  INNER JOIN Exchange WITH (NOLOCK)  ON mailweborder = "
                             "Exchange.ID   WHERE   ((quillbay_mailer.maillastretry IS NULL) or  "
                             "(quillbay_mailer.maillastretry < '2024-03-01T17:05:09'))  AND mailretries < :NumRetries "
                             "AND maillaststatus < :Status    AND mailcreated > '2024-02-23T17:05:09'  ORDER BY "
                             "mailcreated DESC "));
}

// Names are built from lower-cased letters and digits: blanks, hyphens and underscores drop out,
// so "My Shop-2" with "Item Master" gives myshop2 and itemmaster. An empty profile and exactly
// "Default" share the Cartlane_ prefix; any other spelling is treated as a profile of its own.
TEST(MSSQLPluginNames, CacheTableNames)
{
    const struct {
        const char* table;
        const char* profile;
        const char* expected;
    } cases[] = {
        {"Item", "Default", "Cartlane_item"},
        {"Item", "", "Cartlane_item"},
        {"Item", "default", "QmxSync_default_item"},  // the test compares case
        {"Item", "DEFAULT", "QmxSync_default_item"},
        {"Item Master", "My Shop-2", "QmxSync_myshop2_itemmaster"},
        {"quillmart_picturedetails", "", "Cartlane_quillmartpicturedetails"},
    };
    // This is a plain TEST without the fixture, so it brings its own session and log. Both have to
    // outlive the plugin, and declaring them first ensures that.
    RecordingSession session;
    test::DebugLogCapture log;
    TQuillSyncDAOPluginMSSQL plugin(session, log.debugger(), session.tableExistsTest());
    for (const auto& c : cases) {
        const QString name =
            plugin.formatInternalTableName(QString::fromLatin1(c.table), QString::fromLatin1(c.profile));
        EXPECT_EQ(name, QString::fromLatin1(c.expected)) << c.table << " / " << c.profile;
        // Ties the two rules together: whatever name is formed must also be recognised as
        // internal, or the program could take its own cache tables for tables of the shop.
        EXPECT_TRUE(TQuillSyncDAOBase::isInternalTableName(name)) << c.expected;
    }
}

// The long statement is checked in parts: its start, its end, and each type mapping by itself. The
// order of the WHEN branches is therefore left open.
TEST_F(MSSQLPluginTest, CatalogueQueryListsTheTablesAsLiteralsAndMapsEveryXtype)
{
    // The second name holds a quote, which must arrive doubled inside the IN list.
    const QString sql = plugin.getTablesColumnsSQL({QStringLiteral("Item"), QStringLiteral("O'Brien")});
    EXPECT_TRUE(sql.startsWith(QStringLiteral("SELECT syscolumns.name, syscolumns.xtype as [xtype], sysobjects.name as "
                                              "[table_name], CASE")))
        << sql.toStdString();
    EXPECT_TRUE(sql.endsWith(QStringLiteral(" as [type], syscolumns.length FROM syscolumns INNER JOIN sysobjects ON "
                                            "sysobjects.id=syscolumns.id WHERE sysobjects.name IN ('Item','O''Brien')")))
        << sql.toStdString();
    // Fragments of the CASE expression. Type 175 keeps its length in the result, so a column of
    // length 10 reads char(10), and an unlisted type comes back as its bare number.
    for (const char* mapping :
         {"WHEN syscolumns.xtype IN (56,127,59,52) THEN 'Integer'", "WHEN syscolumns.xtype IN (231,167) THEN 'String'",
          "WHEN syscolumns.xtype IN (61,40,189) THEN 'DateTime'", "WHEN syscolumns.xtype IN (60,106) THEN 'Price'",
          "WHEN syscolumns.xtype IN (104) THEN 'Boolean'", "WHEN syscolumns.xtype IN (62) THEN 'Float'",
          "WHEN syscolumns.xtype IN (99,35) THEN 'Text'",
          "WHEN syscolumns.xtype IN (175) THEN 'char(' + CONVERT(varchar(10), syscolumns.length) + ')'",
          "ELSE CONVERT(varchar(10), syscolumns.xtype) END as [type]"})
        EXPECT_TRUE(sql.contains(QLatin1String(mapping))) << mapping;

    // The single-table form has to give the same text as a list of one, so both stay in step when
    // the query changes.
    EXPECT_EQ(plugin.getTableColumnsSQL(QStringLiteral("Item")), plugin.getTablesColumnsSQL({QStringLiteral("Item")}));
    // An empty "IN ()" is a syntax error in SQL Server. "IN (NULL)" is valid and matches no row,
    // since a comparison with NULL is never true.
    EXPECT_TRUE(plugin.getTablesColumnsSQL({}).endsWith(QStringLiteral("IN (NULL)")));
}

TEST_F(MSSQLPluginTest, FieldIsInTableAsksTheCatalogue)
{
    // No answer is registered yet, so the query finds no rows and the field counts as missing. The
    // quote in the table name is for the text check at the end.
    EXPECT_FALSE(plugin.fieldIsInTable(QStringLiteral("Price"), QStringLiteral("It'em")));
    // From here on, a statement containing this fragment returns one row, and having a row is what
    // makes the result true.
    session.answer(QStringLiteral("FROM syscolumns"), test::makeRows({"name"}, {{QStringLiteral("Price")}}));
    EXPECT_TRUE(plugin.fieldIsInTable(QStringLiteral("Price"), QStringLiteral("Item")));
    // first() is the query of the call for It'em, the one whose text shows the doubled quote.
    EXPECT_EQ(session.texts().first(),
              QStringLiteral("SELECT name FROM syscolumns WHERE (id IN (SELECT id FROM sysobjects WHERE name = "
                             "'It''em')) and name = 'Price'"));
}

// One plugin call and the single statement it must send. The call is held as a function, so
// methods with different arguments fit into one table.
struct StatementCase {
    const char* name;
    std::function<bool(test::OpenMSSQLPlugin&)> run;
    const char* expected;
};

// Shows the case by name when a test fails; the function member has no useful printed form.
void PrintTo(const StatementCase& c, std::ostream* os)
{
    *os << c.name;
}

class MSSQLStatementTest : public MSSQLPluginTest, public ::testing::WithParamInterface<StatementCase> {};

// Comparing with a list of one also proves that no second statement, such as a separate check for
// existence, is sent along.
TEST_P(MSSQLStatementTest, RunsTheStatementOfTheBackEnd)
{
    EXPECT_TRUE(GetParam().run(plugin));
    EXPECT_EQ(session.texts(), QStringList{QString::fromUtf8(GetParam().expected)});
}

// Most of these statements carry their own test for existence, so running them on a database
// already up to date changes nothing. AddColumn passes false as its last argument and still gets
// NULL: SQL Server refuses a NOT NULL column without a default on a table that has rows. Index
// names are put together from PK_, the table and the given name. RenameTable passes its names as
// text literals, so it doubles quotes, while DropColumn uses brackets and doubles the closing one.
INSTANTIATE_TEST_SUITE_P(
    SmallStatements, MSSQLStatementTest,
    ::testing::Values(
        StatementCase{"AddIndex",
                      [](auto& p) { return p.addIndex("Exchange", "idx_comment", "Comment", false); },
                      "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Exchange_idx_comment' AND object_id = "
                      "OBJECT_ID('Exchange')) CREATE  INDEX PK_Exchange_idx_comment ON [Exchange] (Comment)"},
        StatementCase{"AddUniqueIndex",
                      [](auto& p) { return p.addIndex("quillmart_ids", "ix", "QMTable, QMRemoteID", true); },
                      "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_quillmart_ids_ix' AND object_id = "
                      "OBJECT_ID('quillmart_ids')) CREATE UNIQUE INDEX PK_quillmart_ids_ix ON [quillmart_ids] "
                      "(QMTable, QMRemoteID)"},
        StatementCase{"AddColumnIsAlwaysNullable",
                      [](auto& p) { return p.addColumn("quillmart_weborder", "webordershipstate", "varchar(50)", false); },
                      "IF COL_LENGTH('[quillmart_weborder]', 'webordershipstate') IS NULL  \n  ALTER TABLE "
                      "[quillmart_weborder] ADD [webordershipstate] varchar(50) NULL "},
        StatementCase{"AddPrimaryKey", [](auto& p) { return p.addPrimaryKey("quillbay_kextable", "ItemID"); },
                      "IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE  id = object_id(N'[quillbay_kextable]') AND "
                      "OBJECTPROPERTY(id, N'TableHasPrimaryKey') = 1) ALTER TABLE quillbay_kextable ADD "
                      "CONSTRAINT\tPK_quillbay_kextable PRIMARY KEY CLUSTERED\t(ItemID)"},
        StatementCase{"DropColumn", [](auto& p) { return p.dropColumn("Item", "Web]Note"); },
                      "ALTER TABLE [Item] DROP COLUMN [Web]]Note]"},
        StatementCase{"RenameTable", [](auto& p) { return p.RenameTable("old's", "new"); },
                      "EXECUTE sp_rename N'old''s', N'new'"},
        StatementCase{"UpdateSyncProperty",
                      [](auto& p) { return p.updateSyncProperty("Item.Filter", "Name = 'x'"); },
                      "IF EXISTS(SELECT [value] FROM quillbay_applicationsettings WHERE app='sync' AND "
                      "[key]='Item.Filter')  UPDATE quillbay_applicationsettings SET value='Name = ''x''' WHERE "
                      "app='sync' AND [key]='Item.Filter' ELSE INSERT INTO quillbay_applicationsettings (app, [key], "
                      "value) values ('sync','Item.Filter','Name = ''x''')"},
        StatementCase{"UpdateUnprocessedQuantityCount", [](auto& p) { return p.UpdateUnprocessedQuantityCount(); },
                      "UPDATE quillbay_kextable  SET UnprocessedQuantity = ISNULL(NewUnprocessedQuantity,0)  FROM "
                      "quillbay_kextable INNER JOIN   (SELECT SUM(CASE WHEN Status=0 THEN quantity ELSE 0 END) AS "
                      "NewUnprocessedQuantity, itemid FROM Exchange INNER JOIN quillmart_weborderdetail d ON "
                      "Exchange.ID=weborderid GROUP BY d.itemid) agg  on agg.itemid=quillbay_kextable.ItemID  WHERE "
                      "ISNULL(agg.NewUnprocessedQuantity,0) != UnprocessedQuantity"},
        StatementCase{"InsertQmxMail",
                      [](auto& p) {
                          // insertQmxMailSQL only builds the text, so tryExecute is needed to get
                          // it into the record. Its quote in the address must be doubled, as the
                          // text goes straight into the statement.
                          return p.tryExecute(p.insertQmxMailSQL("shipped", 42, "o'neil@example.com", "a=1"), true);
                      },
                      "INSERT INTO quillbay_mailer  (mailto, mailweborder, mailtemplate,  mailcreated,mailvariables,"
                      "maillasthandler,maillaststatus,mailretries)  SELECT 'o''neil@example.com',42, templatefile, "
                      "GETDATE(),'a=1',0,0,0  FROM quillbay_mailertemplates WHERE templatefile LIKE 'shipped%'"}),
    [](const ::testing::TestParamInfo<StatementCase>& info) { return std::string(info.param.name); });

TEST_F(MSSQLPluginTest, AFailedKeyIsADebugLineAndFalse)
{
    // Matches the key statement by the part after its existence check, so the refusal looks like
    // one from the ALTER TABLE itself.
    session.failOn(QStringLiteral("ADD CONSTRAINT"), QStringLiteral("duplicate key"));
    // A key that cannot be added is not fatal: the caller gets false and no exception, and may
    // carry on without the key.
    EXPECT_FALSE(plugin.addPrimaryKey(QStringLiteral("Quillbay_CategoryPictures"), QStringLiteral("CategoryId")));
    EXPECT_EQ(failureLines(),
              (QStringList{"[MSSQL]: tryExecute FAILED but continuing anyway, error was: duplicate key"}));
    // The user sees no red line for this, as the failure goes to the debug log alone.
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty());
}

// One kind of cache table. checksumField and tableType decide which columns are created; the
// expected list holds every statement from BEGIN to COMMIT.
struct CacheTableCase {
    const char* name;
    const char* checksumField;
    const char* tableType;
    QStringList expected;
};

void PrintTo(const CacheTableCase& c, std::ostream* os)
{
    *os << c.name;
}

class MSSQLCacheTableTest : public MSSQLPluginTest, public ::testing::WithParamInterface<CacheTableCase> {};

// Shared by the tests that create QmxSync_shop_item, so the table name they pass must match the
// one written here. The check for an existing key lets the step run on a table that already has
// one.
const QString kCacheKey = QStringLiteral("IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE  id = "
                                         "object_id(N'[QmxSync_shop_item]') AND OBJECTPROPERTY(id, "
                                         "N'TableHasPrimaryKey') = 1)  ALTER TABLE QmxSync_shop_item ADD CONSTRAINT "
                                         "PK_QmxSync_shop_item PRIMARY KEY CLUSTERED (CheckSumID)");

TEST_P(MSSQLCacheTableTest, CreatesKeysAndExtendsInOneTransaction)
{
    const CacheTableCase& c = GetParam();
    // With std::nullopt there is no key column to follow, so CheckSumID is created without a
    // COLLATE clause and takes the database's collation.
    EXPECT_TRUE(plugin.CreateCacheTable(QStringLiteral("QmxSync_shop_item"), QString::fromLatin1(c.checksumField),
                                        QString::fromLatin1(c.tableType), QStringLiteral("Item"), std::nullopt));
    // The whole sequence is compared, which also proves that the key and the extra column are
    // added before the commit.
    EXPECT_EQ(session.texts(), c.expected);
}

// An empty checksum field gives a text column of 240 characters for a computed checksum, while a
// named one such as LastUpdated gives smalldatetime. IMAGE adds a step after the key for
// PictureStates; its default '' is what allows NOT NULL on a column added later.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MSSQLCacheTableTest,
    ::testing::Values(
        CacheTableCase{"ComputedChecksum", "", "", {"BEGIN TRANSACTION",
                                                    "CREATE TABLE [QmxSync_shop_item] (\n\t[CheckSumID] [nvarchar] (250) "
                                                    "NOT NULL ,\n\t[Checksum] [nvarchar] (240) NOT NULL\n)",
                                                    kCacheKey, "COMMIT TRANSACTION"}},
        CacheTableCase{"ChangeDateChecksum", "LastUpdated", "TABLE",
                       {"BEGIN TRANSACTION",
                        "CREATE TABLE [QmxSync_shop_item] (\n\t[CheckSumID] [nvarchar] (250) NOT NULL ,\n\t[Checksum] "
                        "[smalldatetime] NOT NULL\n)",
                        kCacheKey, "COMMIT TRANSACTION"}},
        CacheTableCase{"ImageTable", "", "IMAGE",
                       {"BEGIN TRANSACTION",
                        "CREATE TABLE [QmxSync_shop_item] (\n\t[CheckSumID] [nvarchar] (250) NOT NULL ,\n\t[Checksum] "
                        "[nvarchar] (240) NOT NULL\n)",
                        kCacheKey,
                        "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('QmxSync_shop_item'), 'PictureStates', 'AllowsNull')) IS "
                        "NULL ALTER TABLE QmxSync_shop_item ADD PictureStates nvarchar(200) not null default '' ",
                        "COMMIT TRANSACTION"}}),
    [](const ::testing::TestParamInfo<CacheTableCase>& info) { return std::string(info.param.name); });

// The catalogue gives only a collation other than the database's; the cache key takes it.
TEST_F(MSSQLPluginTest, ACacheKeyTakesTheCollationThePosKeyColumnHasOfItsOwn)
{
    // Stands for a catalogue row of a column whose collation differs. The character set is left
    // NULL.
    session.answer(QStringLiteral("INFORMATION_SCHEMA.COLUMNS"),
                   test::makeRows({"DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH", "CHARACTER_SET_NAME", "COLLATION_NAME"},
                                  {{QStringLiteral("nvarchar"), 30, QVariant(), QStringLiteral("Latin1_General_CS_AS")}}));
    const std::optional<CacheKeyColumn> posKey =
        plugin.posKeyColumn(QStringLiteral("Item"), QStringLiteral("ItemLookupCode"));
    // Must hold before the value is passed on: an empty optional would create the table without
    // the collation and hide the cause.
    ASSERT_TRUE(posKey.has_value());
    EXPECT_EQ(session.texts(),
              QStringList{QStringLiteral("SELECT DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_SET_NAME, COLLATION_NAME "
                                         "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'Item' AND COLUMN_NAME = "
                                         "'ItemLookupCode' AND COLLATION_NAME <> CONVERT(sysname, "
                                         "DATABASEPROPERTYEX(DB_NAME(), 'Collation'))")});
    // Drops the catalogue query from the record, so that the next list begins with BEGIN
    // TRANSACTION.
    session.clear();

    // The collation arrives as Latin1_General_CS_AS and is written in lower case. The length is
    // not taken over: CheckSumID keeps its 250 characters although the answered column has 30.
    EXPECT_TRUE(plugin.CreateCacheTable(QStringLiteral("QmxSync_shop_item"), QString(), QStringLiteral("TABLE"),
                                        QStringLiteral("Item"), posKey));
    EXPECT_EQ(session.texts(), (QStringList{QStringLiteral("BEGIN TRANSACTION"),
                                            QStringLiteral("CREATE TABLE [QmxSync_shop_item] (\n\t[CheckSumID] "
                                                           "[nvarchar] (250) COLLATE latin1_general_cs_as NOT NULL ,"
                                                           "\n\t[Checksum] [nvarchar] (240) NOT NULL\n)"),
                                            kCacheKey, QStringLiteral("COMMIT TRANSACTION")}));
}

// An older cache table in the database's collation takes the POS key's in one transaction, the
// key dropped and added again around the change; the keys that collation makes one are found first.
TEST_F(MSSQLPluginTest, AnOlderCacheKeyTakesThePosKeyCollationInOneTransaction)
{
    // Describes the cache table's present key: the right type and length, but a collation that
    // ignores case.
    session.answer(QStringLiteral("COLUMN_NAME = 'CheckSumID'"),
                   test::makeRows({"DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH", "CHARACTER_SET_NAME", "COLLATION_NAME"},
                                  {{QStringLiteral("nvarchar"), 250, QVariant(), QStringLiteral("SQL_Latin1_General_CP1_CI_AS")}}));
    // What the POS key looks like. Type and name already agree with the cache key, so the
    // collation is the one difference left to act on.
    CacheKeyColumn posKey{CacheKeyType::Text, QStringLiteral("nvarchar")};
    posKey.collation = QStringLiteral("latin1_general_cs_as");

    // A value here means the cache key needs changing, and it describes the key as it is now, not
    // as it should become.
    const std::optional<CacheKeyColumn> cacheKey = plugin.cacheKeyToMatch(QStringLiteral("Cartlane_item"), posKey);
    ASSERT_TRUE(cacheKey.has_value());
    // Lowered before comparing, because the case in which the collation name is returned is not
    // part of the rule.
    EXPECT_EQ(cacheKey->collation.toLower(), QStringLiteral("sql_latin1_general_cp1_ci_as"));
    // Groups the keys under the wanted collation and returns every row of a group with more than
    // one member. Such rows would break the primary key after the change. Under a collation that
    // ignores case, for instance, "abc" and "ABC" fall into one group, and both are listed.
    EXPECT_EQ(plugin.keysMadeOneSQL(QStringLiteral("Cartlane_item"), QStringLiteral("CheckSumID"), posKey,
                                    QStringLiteral("[id]")),
              QStringLiteral("SELECT c.CheckSumID AS [id] FROM [Cartlane_item] c JOIN (SELECT CheckSumID COLLATE "
                             "latin1_general_cs_as AS OneKey FROM [Cartlane_item] GROUP BY CheckSumID COLLATE "
                             "latin1_general_cs_as HAVING COUNT(*) > 1) m ON c.CheckSumID COLLATE latin1_general_cs_as "
                             "= m.OneKey"));
    // The POS keys the older key cannot tell apart, for the line that says the change was refused.
    EXPECT_EQ(plugin.keysMadeOneSQL(QStringLiteral("Item"), QStringLiteral("[ItemLookupCode]"), *cacheKey,
                                    QStringLiteral("PosKey")),
              QStringLiteral("SELECT c.[ItemLookupCode] AS PosKey FROM [Item] c JOIN (SELECT [ItemLookupCode] COLLATE "
                             "%1 AS OneKey FROM [Item] GROUP BY [ItemLookupCode] COLLATE %1 HAVING COUNT(*) > 1) m ON "
                             "c.[ItemLookupCode] COLLATE %1 = m.OneKey")
                  .arg(cacheKey->collation));
    // The look-up above was recorded too; only the change itself should be in the next list.
    session.clear();
    // The steps cannot be swapped. SQL Server does not alter the collation of a column while a
    // primary key uses it, so the key goes first. NOT NULL has to be repeated in the ALTER COLUMN,
    // or the column could become nullable and the key could not be added again.
    plugin.matchCacheKeyToPosKey(QStringLiteral("Cartlane_item"), posKey);
    EXPECT_EQ(session.texts(),
              (QStringList{QStringLiteral("BEGIN TRANSACTION"),
                           QStringLiteral("ALTER TABLE [Cartlane_item] DROP CONSTRAINT PK_Cartlane_item"),
                           QStringLiteral("ALTER TABLE [Cartlane_item] ALTER COLUMN CheckSumID [nvarchar] (250) COLLATE "
                                          "latin1_general_cs_as NOT NULL"),
                           QStringLiteral("ALTER TABLE [Cartlane_item] ADD CONSTRAINT PK_Cartlane_item PRIMARY KEY "
                                          "CLUSTERED (CheckSumID)"),
                           QStringLiteral("COMMIT TRANSACTION")}));

    // A key that has the collation already is left alone; a refused step rolls everything back
    // and raises, for the caller to say what to grant.
    posKey.collation = QStringLiteral("sql_latin1_general_cp1_ci_as");
    session.clear();
    EXPECT_FALSE(plugin.cacheKeyToMatch(QStringLiteral("Cartlane_item"), posKey).has_value());
    // Finding out takes a single catalogue query, and no statement that changes the table follows
    // it.
    EXPECT_EQ(session.texts().size(), 1);
    posKey.collation = QStringLiteral("latin1_general_cs_as");
    session.clear();
    // Refuses the middle step, at a point where the old key is already dropped.
    session.failOn(QStringLiteral("ALTER COLUMN"), QStringLiteral("permission denied"));
    EXPECT_THROW(plugin.matchCacheKeyToPosKey(QStringLiteral("Cartlane_item"), posKey), db::EDatabaseError);
    // The rollback brings the dropped key back. Without it the table would be left with no primary
    // key.
    EXPECT_EQ(session.texts().last(), QStringLiteral("ROLLBACK TRANSACTION"));
}

TEST_F(MSSQLPluginTest, AFailedCacheTableIsRolledBackAndRaises)
{
    // Of the statements for a cache table only the key step holds this fragment, so the table
    // itself is created before the failure comes.
    session.failOn(QStringLiteral("PRIMARY KEY CLUSTERED"), QStringLiteral("permission denied"));
    // The exception has to pass through to the caller after the rollback. A table without its key
    // must not be taken for a finished one.
    EXPECT_THROW(plugin.CreateCacheTable(QStringLiteral("Cartlane_item"), QString(), QStringLiteral("IMAGE"), QString(), std::nullopt),
                 db::EDatabaseError);
    const QStringList texts = session.texts();
    // The four are BEGIN, CREATE TABLE, the refused key and ROLLBACK.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts.last(), QStringLiteral("ROLLBACK TRANSACTION"));
    // An IMAGE table would get this column after the key, so its absence shows that the work
    // stopped at the failed step.
    EXPECT_FALSE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("PictureStates")));
}

// Moves the text key to BIGINT by way of a second column. The first statement clears a column left
// from an interrupted run and stands before the transaction. Inside it the values are copied and
// the names swapped; the column is then made NOT NULL, which a primary key requires. The old key
// still hangs on the renamed CheckSumIDOLD, so it must go before its name can be used again and
// before that column can be dropped. The tests below use positions in this list: 0 is the
// clean-up, 1 is BEGIN and 10 is COMMIT.
const QStringList kMigration = {
    "IF COL_LENGTH('[Cartlane_item]', 'CheckSumIDNEW') IS NOT NULL  \n   BEGIN \n     ALTER TABLE [Cartlane_item] "
    "DROP COLUMN CheckSumIDNEW \n   END",
    "BEGIN TRANSACTION",
    "ALTER TABLE [Cartlane_item] ADD CheckSumIDNEW BIGINT",
    "UPDATE [Cartlane_item] SET CheckSumIDNEW=CheckSumID",
    "EXEC sp_rename  '[Cartlane_item].CheckSumID','CheckSumIDOLD','COLUMN'",
    "EXEC sp_rename  '[Cartlane_item].CheckSumIDNEW','CheckSumID','COLUMN'",
    "ALTER TABLE [Cartlane_item] ALTER COLUMN CheckSumID BIGINT NOT NULL",
    "ALTER TABLE [Cartlane_item] DROP CONSTRAINT PK_Cartlane_item",
    "ALTER TABLE [Cartlane_item] ADD CONSTRAINT PK_Cartlane_item PRIMARY KEY CLUSTERED (CheckSumID)",
    "ALTER TABLE [Cartlane_item] DROP COLUMN CheckSumIDOLD",
    "COMMIT TRANSACTION",
};

TEST_F(MSSQLPluginTest, KeyMigrationRunsAllStepsInOneTransaction)
{
    // What an interrupted migration left may be missing: that does not matter.
    session.failOn(QStringLiteral("CheckSumIDNEW') IS NOT NULL"), QStringLiteral("nothing to drop"));
    // The failed clean-up does not change the result, since it runs before the transaction and has
    // nothing to undo.
    EXPECT_TRUE(plugin.migrateSyncChecksumIDToInteger(QStringLiteral("Cartlane_item")));
    // Equal to the full list, so the statement that failed is still recorded and the others follow
    // it in order.
    EXPECT_EQ(session.texts(), kMigration);
    // The steps inside the transaction are not logged one by one.
    EXPECT_FALSE(log.text().contains(QStringLiteral("Executing ALTER TABLE [Cartlane_item] ADD CheckSumIDNEW")));
}

TEST_F(MSSQLPluginTest, AFailedMigrationStepStopsAndRollsBack)
{
    // An early step, the last change and the commit itself. Each fragment occurs in just one
    // statement of kMigration, so it is clear which step fails.
    for (const char* failing : {"'CheckSumIDOLD'", "DROP COLUMN CheckSumIDOLD", "COMMIT"}) {
        SCOPED_TRACE(failing);
        // A fresh session and plugin for each round, so neither the record nor the failure set for
        // the round before carries over.
        RecordingSession db(test::kMssqlConnection);
        test::OpenMSSQLPlugin migrating(db, log.debugger(), db.tableExistsTest());
        db.failOn(QString::fromLatin1(failing), QStringLiteral("lock timeout"));
        EXPECT_FALSE(migrating.migrateSyncChecksumIDToInteger(QStringLiteral("Cartlane_item")));
        const QStringList texts = db.texts();
        // The last text is the rollback, so the one before it is the step that failed. For the
        // first fragment six texts are recorded, and the failed one is at index 4.
        const qsizetype failedAt = kMigration.indexOf(texts.at(texts.size() - 2));
        // indexOf gives -1 for an unknown text, which must not be used as an index on the next
        // line.
        ASSERT_GE(failedAt, 0);
        EXPECT_TRUE(kMigration.at(failedAt).contains(QString::fromLatin1(failing)));
        // The steps up to and including the failed one must match the plan exactly. With the
        // rollback directly after them, this proves that no later step was tried.
        EXPECT_EQ(texts.mid(0, failedAt + 1), kMigration.mid(0, failedAt + 1));
        EXPECT_EQ(texts.last(), QStringLiteral("ROLLBACK TRANSACTION"));
    }
}

TEST_F(MSSQLPluginTest, AMigrationThatCannotBeginChangesNothing)
{
    session.failOn(QStringLiteral("BEGIN TRANSACTION"), QStringLiteral("too many transactions"));
    EXPECT_FALSE(plugin.migrateSyncChecksumIDToInteger(QStringLiteral("Cartlane_item")));
    // The list ends with the refused BEGIN. No rollback follows, because no transaction was opened
    // that could be rolled back.
    EXPECT_EQ(session.texts(), kMigration.mid(0, 2));
}

TEST(MSSQLPluginDatasets, ServerCursorOnlyWithTheSwitch)
{
    test::RecordingPrompts prompts;
    // The round without the switch passes /debug instead of nothing, so it also shows that another
    // switch does not turn the server cursor on.
    for (const bool withSwitch : {false, true}) {
        const QStringList parameters = withSwitch ? QStringList{"/useservercursor"} : QStringList{"/debug"};
        // The plugin learns about the switch through the debugger, which holds the command line,
        // so a separate one is needed for each round.
        TqmAppDebugger debugger(QStringLiteral("Qmx Sync"),
                                QDir(test::testHome()).filePath(QStringLiteral("mssql-cursor.log")), true,
                                CommandLine(parameters), prompts);
        RecordingSession session;
        TQuillSyncDAOPluginMSSQL plugin(session, debugger, session.tableExistsTest());
        db::Connection connection;
        db::Dataset dataset(connection);
        // Starts from the opposite of what is expected. If configureDataset did nothing, the
        // dataset would keep this value and the check would fail in both rounds.
        dataset.setCursorLocation(withSwitch ? db::CursorLocation::Client : db::CursorLocation::Server);
        plugin.configureDataset(dataset, TQMAppType::qmxKex);
        EXPECT_EQ(dataset.cursorLocation(), withSwitch ? db::CursorLocation::Server : db::CursorLocation::Client);
    }
}

TEST_F(MSSQLPluginTest, UninstallDropsTheTriggerAndTheButtons)
{
    // Both statements first ask whether their object exists, so an uninstall succeeds on a
    // database that has neither the trigger nor the button table.
    EXPECT_TRUE(plugin.ExecuteDatabaseUninstall());
    EXPECT_EQ(session.texts(),
              (QStringList{"if exists (select * from sysobjects where id = object_id('tr_QuillmartWeboRderCommitted')and "
                           "(type = 'TR')) \n drop trigger tr_QuillmartWeboRderCommitted ",
                           "IF exists (select * from dbo.sysobjects where id = object_id(N'[CustomButtons]') and "
                           "OBJECTPROPERTY(id, N'IsUserTable') = 1)\n DELETE FROM CustomButtons WHERE "
                           "Command='JXQ40.WebOrder' OR Command='JXQ40.Crateward'"}));
}

TEST_F(MSSQLPluginTest, AFailedUninstallSaysSo)
{
    session.failOn(QStringLiteral("drop trigger"), QStringLiteral("permission denied"));
    EXPECT_FALSE(plugin.ExecuteDatabaseUninstall());
    // The trigger comes first, and its failure ends the uninstall: the delete of the buttons is
    // not sent.
    EXPECT_EQ(session.texts().size(), 1);
    // Unlike a key that could not be added, this reaches the user as a red line and includes the
    // database's own message.
    EXPECT_EQ(userLog.messages(LogColor::Red),
              (QStringList{"MSSQL Plugin: The uninstall could not remove everything: permission denied"}));
}

TEST_F(MSSQLPluginTest, KexAttributesAddTheirColumnsWhenMissing)
{
    // Names are trimmed and compared without regard to case. "SalePrice" and "websaleprice" both
    // lead to Kex_WebSalePrice, and "colour" leads to no column at all.
    plugin.addKexAttributes({QStringLiteral("  Brand "), QStringLiteral("SalePrice"), QStringLiteral("websaleprice"),
                             QStringLiteral("colour")});
    // Three statements for four names. The column for the sale price is asked for twice, which
    // does no harm because the second finds it in place and adds nothing.
    EXPECT_EQ(session.texts(),
              (QStringList{"IF (SELECT COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'Kex_Brand', 'AllowsNull')) IS "
                           "NULL ALTER TABLE quillbay_kextable ADD Kex_Brand nvarchar(50) NULL",
                           "IF (SELECT COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'Kex_WebSalePrice', 'AllowsNull')) "
                           "IS NULL ALTER TABLE quillbay_kextable ADD Kex_WebSalePrice float NULL",
                           "IF (SELECT COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'Kex_WebSalePrice', 'AllowsNull')) "
                           "IS NULL ALTER TABLE quillbay_kextable ADD Kex_WebSalePrice float NULL"}));
    // The log has a line for all four names, in trimmed lower case, so an attribute that has no
    // column can still be found there.
    EXPECT_EQ(log.messages().filter(QStringLiteral("adding default Kex attribute")),
              (QStringList{"[MSSQL]: adding default Kex attribute: brand", "[MSSQL]: adding default Kex attribute: saleprice",
                           "[MSSQL]: adding default Kex attribute: websaleprice",
                           "[MSSQL]: adding default Kex attribute: colour"}));
}

TEST_F(MSSQLPluginTest, WebIdMapIsCreatedOnceWithItsUniqueIndex)
{
    // Two steps: the table, then a unique index over table name and remote id, so one remote id
    // can occur once per table but again under another table.
    plugin.CreateQuillmartIDsTable();
    EXPECT_EQ(session.texts(),
              (QStringList{"CREATE TABLE [dbo].[quillmart_ids] ( QMID bigint IDENTITY(1,1) NOT NULL,  QMRemoteID "
                           "nvarchar(250) NOT NULL,  QMParentID bigint not null default 0,\tQMTable nvarchar(50) NOT "
                           "NULL )",
                           "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_quillmart_ids_ix_quillmart_tableids' "
                           "AND object_id = OBJECT_ID('quillmart_ids')) CREATE UNIQUE INDEX "
                           "PK_quillmart_ids_ix_quillmart_tableids ON [quillmart_ids] (QMTable, QMRemoteID)"}));
    session.clear();
    // Given in capitals on purpose: the test for existence must ignore case, or the table would be
    // created a second time.
    session.addTable(QStringLiteral("QUILLMART_IDS"));
    plugin.CreateQuillmartIDsTable();
    // When the table exists, the index statement is skipped as well, not just the CREATE TABLE.
    EXPECT_TRUE(session.statements().isEmpty());
}

// The facade now creates this plugin for every SQL Server database no other rule claims.
struct ChoiceCase {
    const char* name;
    const char* connectionString;
    // The tables the session claims to have. They matter because the choice of plugin depends on
    // them as well as on the connection string.
    QStringList tables;
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

// Does not build on the plugin fixture, since here the facade has to create the plugin itself.
class MSSQLPluginChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(MSSQLPluginChoiceTest, TheFacadeCreatesTheSqlServerPlugin)
{
    // Provider and tables must be in place before reconfigure, which looks at the session to make
    // its choice.
    RecordingSession session(QString::fromLatin1(GetParam().connectionString));
    session.setTables(GetParam().tables);
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao(userLog.sink(), log.debugger());
    // The step that selects and creates the plugin; the checks after it ask the facade and not the
    // plugin.
    dao.reconfigure(session);
    EXPECT_EQ(dao.pluginKind(), DAOPluginKind::MSSQL);
    EXPECT_EQ(dao.myName(), QStringLiteral("MSSQL"));
    EXPECT_EQ(dao.databaseType(), QStringLiteral("MSSQL"));
    // Together with the lock hint below, this shows that calls on the facade reach the SQL Server
    // plugin and return its results.
    EXPECT_EQ(dao.formatInternalTableName(QStringLiteral("Item"), QStringLiteral("Default")),
              QStringLiteral("Cartlane_item"));
    EXPECT_EQ(dao.withNoLock(QStringLiteral("[Item]")), QStringLiteral("[Item] WITH (NOLOCK) "));
    // A choice that went through leaves no red line for the user. The recorded text is printed if
    // there is one.
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << userLog.text().toStdString();
}

// Three provider names lead to the same plugin, with or without tables. The two NeedsBothTables
// cases list a single table each, and that one alone must not be enough for another plugin to
// claim the database.
INSTANTIATE_TEST_SUITE_P(
    SqlServerKinds, MSSQLPluginChoiceTest,
    ::testing::Values(
        ChoiceCase{"RetailManagementSystem", "Provider=SQLOLEDB.1;Data Source=shop;Initial Catalog=pos;Password=x",
                   {"Item", "Customer", "CustomButtons"}},
        ChoiceCase{"NativeClient", "Provider=SQLNCLI11;Server=s;Database=pos", {}},
        ChoiceCase{"MsOleDbSql", "Provider=MSOLEDBSQL;Server=s;Database=pos", {}},
        ChoiceCase{"PacreNeedsBothTables", "Provider=SQLOLEDB;Database=pos", {"Inventory_Reference"}},
        ChoiceCase{"LsOneNeedsBothTables", "Provider=SQLOLEDB;Database=pos", {"KITCHENDISPLAYLOG"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx
