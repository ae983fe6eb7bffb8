/*
 * Runs the MySQL and Ordorite DAO plugins against a MariaDB server, and the Ordorite order-header
 * parser against a recording session that needs no server. The server tests go through the facade,
 * which picks its plugin from the connection string when reconfigure() binds it: "ordorite" in the
 * database name gives the Ordorite kind, otherwise these strings give the plain MYSQL kind.
 * Databases are named after the running test, so renaming a test or fixture can change which
 * plugin it exercises. After the facade has acted, a ConnectionSession on the same connection
 * reads the result back with plain SQL. Return values alone are not enough for many tests, which
 * also search the captured user and debug logs for failures.
 */
#include "dao/plugins/dao_plugin_mysql.h"

#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/statement.h"
#include "recording_session.h"
#include "support/mariadb_server.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// The stored form of a MySQL connection; %1 is the database, %2 how the server is reached.
const QString kConnectionPattern = QStringLiteral(
    "Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};%2;DATABASE=%1;UID=root;PWD=\"");

// The picture-details table has to stay last: the README test passes no name for it and drops it
// from this list by position.
const QStringList kInstalledTables = {
    "Cartwire", "quillbay_kextable", "Quillmart_WebProductNavigation", "Quillmart_ProductNavigation",
    "Quillmart_WebCategory", "Quillmart_WebDepartment", "quillbay_applicationsettings", "quillmart_weborderdetail",
    "quillbay_mailertemplates", "quillbay_mailer", "quillmart_productphotos", "Quillbay_CategoryPictures", "Exchange",
    "quillmart_weborder", "Cartlane_picturedetails"};

// Makes name comparisons independent of case and order, because a server may fold table names to
// lower case. Being a set, it also hides duplicates.
QSet<QString> lowerCased(const QStringList& names)
{
    QSet<QString> out;
    for (const QString& name : names)
        out.insert(name.toLower());
    return out;
}

// An Ordorite database of its own on the test server, reached through the facade as the
// program reaches it. The fixture's name puts "ordorite" into the database name, and so into
// the connection string that chooses the plugin.
class OrdoriteOnMariaDb : public ::testing::Test {
protected:
    // The database has to exist before the connection string is built, since its generated name
    // goes into that string. The facade is bound only once the connection is open.
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        database = test::MariaDbServer::shared().createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        // The plugin choice hangs on this word, so a wrong name stops the test here with the name
        // shown, not later with a puzzling plugin kind.
        ASSERT_TRUE(database.contains(QStringLiteral("ordorite"))) << database.toStdString();
        // Placeholders are filled by number, not by position: the database goes to %1 although %2
        // stands earlier in the pattern.
        connection.setConnectionString(kConnectionPattern.arg(
            database, QStringLiteral("SERVER=localhost;SOCKET=") + test::MariaDbServer::shared().socketPath()));
        connection.open();
        dao = std::make_unique<TQuillSyncDAOBase>(userLog.sink(), log.debugger());
        dao->reconfigure(connection);
        ASSERT_EQ(dao->pluginKind(), DAOPluginKind::Ordorite);
    }

    // The facade is bound to the connection, so it goes first. GoogleTest also runs this after a
    // fatal failure in SetUp, when dao may still be null; resetting a null pointer does nothing.
    void TearDown() override
    {
        dao.reset();
        connection.close();
    }

    // As the program does after every connect.
    void connectAndInstall(bool debugLogging)
    {
        // An empty second argument gives the name the Cartlane_ prefix, so the table made here is
        // Cartlane_picturedetails, the last entry of kInstalledTables.
        dao->reconfigure(connection);
        EXPECT_TRUE(dao->CreateSyncDatabaseTables(
            dao->formatInternalTableName(QStringLiteral("picturedetails"), QString()), QString(), false, debugLogging));
    }

    SqlRows query(const QString& sql, const db::Parameters& parameters = {}) { return session.open(sql, parameters); }
    void run(const QString& sql) { session.execute(sql, {}); }
    // Reads row 0 of a column called v, so the statement passed in has to alias its result AS v
    // and yield a row.
    QString value(const QString& sql) { return query(sql).field(0, QStringLiteral("v")).asString(); }

    // Gives one entry for each row, in the order of the rows and with duplicates kept, so a test
    // that compares lists needs an ORDER BY or a sort where the order matters.
    QStringList column(const SqlRows& rows, const QString& name) const
    {
        QStringList out;
        for (qsizetype i = 0; i < rows.size(); ++i)
            out.append(rows.field(i, name).asString());
        return out;
    }

    // The definition of every table and the rows of the web-login table.
    QStringList snapshot()
    {
        // Definitions come first and the login rows last, which lets a caller read the login row
        // with last(). For InnoDB tables the definition text can carry the AUTO_INCREMENT counter,
        // so a repeated run that added rows there could show up too. The rows of other tables are
        // not part of the snapshot.
        QStringList out;
        for (const QString& table : session.tableNames())
            out.append(query(QStringLiteral("SHOW CREATE TABLE `%1`").arg(table)).field(0, QStringLiteral("Create Table")).asString());
        out.append(column(query(QStringLiteral("SELECT CONCAT(id, ',', webusernamefield, ',', webpasswordfield) AS v "
                                               "FROM Cartwire")),
                          QStringLiteral("v")));
        return out;
    }

    // Lines that say a step failed.
    QStringList failures() const
    {
        // Takes every red user line, then the debug lines holding FAILED or ERROR in capitals.
        // Neither log is emptied here, so an empty result speaks for everything logged since the
        // test began or the log was last cleared.
        QStringList out = userLog.messages(LogColor::Red);
        for (const QString& line : log.messages()) {
            if (line.contains(QStringLiteral("FAILED")) || line.contains(QStringLiteral("ERROR")))
                out.append(line);
        }
        return out;
    }

    QString database;
    db::Connection connection;
    // Members are built in the order they are declared, so the session has to follow the
    // connection it is made from. The facade comes last and is therefore destroyed before the two
    // logs whose sinks it was given.
    ConnectionSession session{connection};
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    std::unique_ptr<TQuillSyncDAOBase> dao;
};

TEST_F(OrdoriteOnMariaDb, TheInstallerCreatesEveryTableAndARepeatedRunChangesNothing)
{
    connectAndInstall(false);
    EXPECT_EQ(failures(), QStringList());

    // The debug log table is asked for as well, although logging is off. The result must equal
    // kInstalledTables alone, which proves that the table was not made.
    const SqlRows catalogue = query(dao->getTablesColumnsSQL(kInstalledTables + QStringList{"Quillbay_DebugLog"}));
    EXPECT_EQ(lowerCased(column(catalogue, QStringLiteral("table_name"))), lowerCased(kInstalledTables));
    QStringList kex;
    QStringList exchange;
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        const QString table = catalogue.field(i, QStringLiteral("table_name")).asString().toLower();
        // Joins name, xtype, type and length with blanks. A column without a length leaves the
        // trailing blank seen in the expected lists: "ItemID 56 Integer " against "WebDescription
        // 175 String 250".
        const QString described = catalogue.field(i, QStringLiteral("name")).asString() + QLatin1Char(' ')
            + catalogue.field(i, QStringLiteral("xtype")).asString() + QLatin1Char(' ')
            + catalogue.field(i, QStringLiteral("type")).asString() + QLatin1Char(' ')
            + catalogue.field(i, QStringLiteral("length")).asString();
        if (table == QLatin1String("quillbay_kextable"))
            kex.append(described);
        else if (table == QLatin1String("exchange"))
            exchange.append(described);
    }
    EXPECT_EQ(kex, (QStringList{"ItemID 56 Integer ", "WebDescription 175 String 250", "UnprocessedQuantity 56 Integer ",
                                "DBTimestamp 175 timestamp ", "WebCategoryID 56 Integer ", "WebDepartmentID 56 Integer "}));
    EXPECT_EQ(exchange, (QStringList{"ID 56 Integer ", "DateCreated 61 DateTime ", "LastUpdated 61 DateTime ",
                                     "ProcessorCode 175 String 50", "Data 99 mediumtext 16777215", "Status 56 Integer ",
                                     "Comment 175 String 255"}));
    // GROUP_CONCAT would list further names if the primary key had more than one column, so
    // equality with "ItemID" also proves that the key is a single column.
    EXPECT_EQ(value(QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME) AS v FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
                                   "WHERE table_schema=DATABASE() AND table_name='quillbay_kextable' "
                                   "AND constraint_name='PRIMARY'")),
              QStringLiteral("ItemID"));

    // Debug logging switched on later adds its table; old lines go at every run.
    connectAndInstall(true);
    dao->reloadTables();
    EXPECT_TRUE(dao->tableExists(QStringLiteral("Quillbay_DebugLog")));
    // The two ages lie on either side of the limit for old lines: the next install run has to
    // delete the row of 11 days and keep the one of 9. That deletion does not disturb the snapshot
    // comparison, which looks at table definitions and login rows only.
    run(QStringLiteral("INSERT INTO Quillbay_DebugLog VALUES ('old', NOW() - INTERVAL 11 DAY, 1, 'sync'), "
                       "('new', NOW() - INTERVAL 9 DAY, 1, 'sync')"));
    const QStringList before = snapshot();
    connectAndInstall(true);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(value(QStringLiteral("SELECT GROUP_CONCAT(logdata) AS v FROM Quillbay_DebugLog")), QStringLiteral("new"));
    // The login row as id, user name field and password field. Three installer runs must still
    // leave it as it was first written.
    EXPECT_EQ(before.last(), QStringLiteral("1,0,5"));
    EXPECT_EQ(failures(), QStringList());

    // Strict mode takes rows that leave the defaulted columns out.
    run(QStringLiteral("INSERT INTO Quillmart_WebCategory (DepartmentID, Name) VALUES (1, 'Shoes')"));
    run(QStringLiteral("INSERT INTO quillbay_mailer (mailto, mailweborder, mailtemplate) VALUES ('', 1, 'x.xml')"));
    run(QStringLiteral("INSERT INTO quillmart_weborder (weborderid, weborderfullname, webordersource) VALUES (1, 'A', 'B')"));
}

// logdata is varchar(2000), and a strict server refuses a longer text: the row is cut to it.
TEST_F(OrdoriteOnMariaDb, ALongDebugLogLineIsStoredCutToItsColumn)
{
    connectAndInstall(true);
    // Without strict mode the server would shorten the text itself, and the test would pass even
    // if the plugin cut nothing.
    ASSERT_TRUE(value(QStringLiteral("SELECT @@sql_mode AS v")).contains(QStringLiteral("STRICT_TRANS_TABLES")));
    QString error;
    EXPECT_TRUE(dao->insertDebugLogRow(test::longDebugLogLine(), 2, &error)) << error.toStdString();
    EXPECT_EQ(column(query(QStringLiteral("SELECT logdata FROM Quillbay_DebugLog")), QStringLiteral("logdata")),
              QStringList{test::storedLongDebugLogLine()});
}

TEST_F(OrdoriteOnMariaDb, CacheTablesAreCreatedOnceWithTheirColumns)
{
    // A non-empty second argument becomes part of the prefix and is lower-cased like the table
    // name, so Item and Default give QmxSync_default_item. An empty one falls back to the
    // Cartlane_ prefix.
    EXPECT_EQ(dao->formatInternalTableName(QStringLiteral("Item"), QStringLiteral("Default")),
              QStringLiteral("QmxSync_default_item"));
    EXPECT_EQ(dao->formatInternalTableName(QStringLiteral("Item"), QString()), QStringLiteral("Cartlane_item"));

    // The second pass meets tables that already exist and must report success again without
    // logging a failure.
    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(dao->CreateCacheTable(QStringLiteral("QmxSync_default_item"), QString(), QString(), QString()));
        // Naming a LastUpdated column changes the type of Checksum: it becomes DateTime here,
        // while the table made with empty arguments gets String. The IMAGE argument of the next
        // call adds the PictureStates column.
        EXPECT_TRUE(dao->CreateCacheTable(QStringLiteral("QmxSync_default_customer"), QStringLiteral("LastUpdated"),
                                          QString(), QString()));
        EXPECT_TRUE(dao->CreateCacheTable(QStringLiteral("Cartlane_pictures"), QString(), QStringLiteral("IMAGE"),
                                          QString()));
    }
    EXPECT_EQ(failures(), QStringList());
    const SqlRows catalogue = query(dao->getTablesColumnsSQL(
        {QStringLiteral("QmxSync_default_item"), QStringLiteral("QmxSync_default_customer"), QStringLiteral("Cartlane_pictures")}));
    QStringList described;
    for (qsizetype i = 0; i < catalogue.size(); ++i)
        described.append(catalogue.field(i, QStringLiteral("table_name")).asString().toLower() + QLatin1Char('.')
                         + catalogue.field(i, QStringLiteral("name")).asString() + QLatin1Char(' ')
                         + catalogue.field(i, QStringLiteral("type")).asString());
    // The rows arrive sorted by table, not in the order asked for: pictures, customer, item. Only
    // the picture table has a third column.
    EXPECT_EQ(described, (QStringList{"cartlane_pictures.CheckSumID String", "cartlane_pictures.Checksum String",
                                      "cartlane_pictures.PictureStates String", "qmxsync_default_customer.CheckSumID String",
                                      "qmxsync_default_customer.Checksum DateTime", "qmxsync_default_item.CheckSumID String",
                                      "qmxsync_default_item.Checksum String"}));
    // This plugin turns the change to an integer key down. The table is still there afterwards, to
    // be dropped by the next call.
    EXPECT_FALSE(dao->migrateSyncChecksumIDToInteger(QStringLiteral("QmxSync_default_item")));
    EXPECT_TRUE(dao->DropTable(QStringLiteral("QmxSync_default_item")));
    EXPECT_FALSE(dao->tableExists(QStringLiteral("QmxSync_default_item")));
}

// A cache table made in the server's default collation takes the POS key column's in place, its
// rows kept; the keys the new collation makes one are found first, and while they are there the
// change is refused, so that no cache key is left that the POS spells another way.
TEST_F(OrdoriteOnMariaDb, AnOlderCacheKeyTakesThePosKeyCollationOnceTheKeysItMakesOneAreGone)
{
    // Stands in for the POS item table. Its collation is spelled out so that the test does not
    // depend on the server's default.
    run(QStringLiteral("CREATE TABLE Item (ID varchar(30) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci PRIMARY KEY)"));
    const std::optional<CacheKeyColumn> posKey = dao->posKeyColumn(QStringLiteral("Item"), QStringLiteral("ID"));
    ASSERT_TRUE(posKey.has_value());
    EXPECT_EQ(posKey->collation, QStringLiteral("utf8mb4_unicode_ci"));
    const QString cache = QStringLiteral("QmxSync_default_item");
    ASSERT_TRUE(dao->CreateCacheTable(cache, QString(), QString(), QString()));
    // Forces the cache key into a collation other than the POS key's, whatever CreateCacheTable
    // chose, to build the state of an older table.
    run(QStringLiteral("ALTER TABLE QmxSync_default_item MODIFY CheckSumID varchar(250) CHARACTER SET utf8mb4 COLLATE "
                       "utf8mb4_general_ci NOT NULL"));
    // Apart in utf8mb4_general_ci (where ß is s), one key in utf8mb4_unicode_ci (where ß is ss).
    run(QStringLiteral("INSERT INTO QmxSync_default_item VALUES ('Strasse', 'a'), ('Straße', 'b'), ('plain', 'c')"));

    // Returns the cache key's present form while it differs from the POS key, and nothing once the
    // two agree, as the check at the end of this test shows. The old form is kept because the next
    // query needs its collation.
    const std::optional<CacheKeyColumn> older = dao->cacheKeyToMatch(cache, *posKey);
    ASSERT_TRUE(older.has_value());
    // The POS keys the older key cannot tell apart: one key where ß is s.
    run(QStringLiteral("INSERT INTO Item VALUES ('Strase'), ('Straße'), ('plain')"));
    // The query lists the keys of a table that would count as equal under the collation of the
    // column passed in. Here the POS keys are compared the old cache way: ß is s, so Straße equals
    // Strase. The POS table itself can hold both, because in its own collation Straße equals
    // Strasse.
    QStringList colliding = column(
        query(dao->keysMadeOneSQL(QStringLiteral("Item"), QStringLiteral("`ID`"), *older, QStringLiteral("PosKey"))),
        QStringLiteral("PosKey"));
    // No row order is promised, so the list is sorted before comparing. QStringList sorts by code
    // unit, which puts s before ß.
    colliding.sort();
    EXPECT_EQ(colliding, (QStringList{QStringLiteral("Strase"), QStringLiteral("Straße")}));
    // The same question the other way round: the cache keys compared in the POS collation, where ß
    // is ss and Strasse and Straße become one. The text is kept, to be run again after the
    // clean-up.
    const QString merged = dao->keysMadeOneSQL(cache, QStringLiteral("CheckSumID"), *posKey, QStringLiteral("`id`"));
    QStringList keys = column(query(merged), QStringLiteral("id"));
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("Strasse"), QStringLiteral("Straße")}));
    // Two rows would share one primary key in the new collation, so the change has to raise an
    // error and leave the table to be cleaned up first.
    EXPECT_THROW(dao->matchCacheKeyToPosKey(cache, *posKey), db::EDatabaseError);

    // Removes both colliding rows. The query then finds nothing, the change goes through, and the
    // row 'plain' must survive it.
    run(QStringLiteral("DELETE FROM QmxSync_default_item WHERE CheckSumID <> 'plain'"));
    EXPECT_TRUE(column(query(merged), QStringLiteral("id")).isEmpty());
    dao->matchCacheKeyToPosKey(cache, *posKey);
    EXPECT_EQ(dao->cacheKeyColumn(cache, CacheKeyType::Text).collation, QStringLiteral("utf8mb4_unicode_ci"));
    EXPECT_FALSE(dao->cacheKeyToMatch(cache, *posKey).has_value());
    EXPECT_EQ(column(query(QStringLiteral("SELECT CheckSumID FROM QmxSync_default_item")), QStringLiteral("CheckSumID")),
              QStringList{QStringLiteral("plain")});
}

TEST_F(OrdoriteOnMariaDb, AWebOrderIsStoredWithItsMailsAndItsHeader)
{
    connectAndInstall(false);
    dao->reloadTables();  // as every synchronisation starts
    // Only templates whose names begin with thankyou may be queued. The third contains the word
    // further on and must not produce a mail.
    run(QStringLiteral("INSERT INTO quillbay_mailertemplates (templatefile) VALUES ('thankyou.xml'), "
                       "('thankyou_gift.xml'), ('order_thankyou.xml')"));

    TQuillmartWebOrder order;
    order.Number = QStringLiteral("W-1001");
    order.Date = QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9));
    // The order carries text that is easily damaged: a quote, accented letters, a character that
    // takes four bytes in UTF-8, and a shipping text of 200 letters that has to be cut to 149 for
    // the header.
    order.Data = QStringLiteral("<Order source=\"shop.example\" amazonorderid=\"111-22\">"
                                "<Shipping>%1</Shipping>"
                                "<AddressInfo type=\"BILL\"><Company>Caf\u00e9 \U0001F600 Ltd</Company>"
                                "<Name><Full>Zo\u00eb O'Brien</Full></Name></AddressInfo>"
                                "<AddressInfo type=\"SHIP\"><State>CA</State></AddressInfo></Order>")
                     .arg(QString(200, QLatin1Char('s')));
    order.SendThankYouEmail = true;
    ASSERT_TRUE(dao->insertWebOrder(order));
    EXPECT_EQ(failures(), QStringList());

    const SqlRows inbox = query(QStringLiteral("SELECT ID, Comment, Data, ProcessorCode, DateCreated, Status FROM Exchange"));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox.field(0, QStringLiteral("Comment")).asString(), order.Number);
    EXPECT_EQ(inbox.field(0, QStringLiteral("Data")).asString(), order.Data);
    EXPECT_EQ(inbox.field(0, QStringLiteral("DateCreated")).asDateTime(), order.Date);
    // The mails and the header both refer to the order by the ID the database gave its inbox row,
    // so that ID is read back and set before parseWebOrder() uses it as weborderid.
    order.ExchangeID = inbox.field(0, QStringLiteral("ID")).asInt32();
    EXPECT_EQ(column(query(QStringLiteral("SELECT CONCAT(mailweborder, ':', mailtemplate) AS v FROM quillbay_mailer "
                                          "ORDER BY mailtemplate")),
                     QStringLiteral("v")),
              (QStringList{QStringLiteral("%1:thankyou.xml").arg(order.ExchangeID),
                           QStringLiteral("%1:thankyou_gift.xml").arg(order.ExchangeID)}));
    // With these limits both mails just queued must count as due for sending.
    db::Parameters due;
    due.set(QStringLiteral("NumRetries"), 3);
    due.set(QStringLiteral("Status"), 1);
    EXPECT_EQ(query(dao->getMailerQuerySQL(), due).size(), 2);

    EXPECT_TRUE(dao->parseWebOrder(order));
    const SqlRows header = query(QStringLiteral("SELECT * FROM quillmart_weborder"));
    ASSERT_EQ(header.size(), 1);
    EXPECT_EQ(header.field(0, QStringLiteral("weborderid")).asInt32(), order.ExchangeID);
    EXPECT_EQ(header.field(0, QStringLiteral("weborderfullname")).asString(), QStringLiteral("Zo\u00eb O'Brien"));
    EXPECT_EQ(header.field(0, QStringLiteral("webordercompany")).asString(), QStringLiteral("Caf\u00e9 \U0001F600 Ltd"));
    EXPECT_EQ(header.field(0, QStringLiteral("webordersource")).asString(), QStringLiteral("shop.example"));
    // The limit is 149 characters, so 51 of the 200 letters are dropped.
    EXPECT_EQ(header.field(0, QStringLiteral("webordershipping")).asString(), QString(149, QLatin1Char('s')));
    EXPECT_EQ(header.field(0, QStringLiteral("weborderreference")).asString(), order.Number);
    EXPECT_EQ(header.field(0, QStringLiteral("marketplaceordernumber")).asString(), QStringLiteral("111-22"));
    // The header exists already: the import undoes the order the database refuses it for.
    EXPECT_THROW(dao->parseWebOrder(order), db::EDatabaseError);

    // An order without a name, whose company is cut just before a character outside the BMP.
    order.ExchangeID += 1;
    // The 99 letters and the two UTF-16 units of the emoji make 101, one more than the 100 the
    // company may have. A plain cut at 100 would leave half a surrogate pair, so the whole
    // character goes and 99 letters remain.
    order.Data = QStringLiteral("<Order><AddressInfo type=\"BILL\"><Company>%1\U0001F600</Company></AddressInfo></Order>")
                     .arg(QString(99, QLatin1Char('c')));
    EXPECT_TRUE(dao->parseWebOrder(order));
    const SqlRows second = query(QStringLiteral("SELECT * FROM quillmart_weborder WHERE weborderid=%1").arg(order.ExchangeID));
    ASSERT_EQ(second.size(), 1);
    // An order without a billing name or a source still gets its header, with empty texts in those
    // columns.
    EXPECT_EQ(second.field(0, QStringLiteral("weborderfullname")).asString(), QString());
    EXPECT_EQ(second.field(0, QStringLiteral("webordersource")).asString(), QString());
    EXPECT_EQ(second.field(0, QStringLiteral("webordercompany")).asString(), QString(99, QLatin1Char('c')));
    EXPECT_EQ(failures(), QStringList());
}

// A broken mail queue must not keep the order off the POS: it would stay on the store and
// fail again at every login.
TEST_F(OrdoriteOnMariaDb, AnOrderWhoseMailsAreRefusedStaysInTheInbox)
{
    connectAndInstall(false);
    run(QStringLiteral("INSERT INTO quillbay_mailertemplates (templatefile) VALUES ('thankyou.xml'), "
                       "('thankyou_gift.xml')"));
    // SIGNAL in a BEFORE INSERT trigger makes the server refuse each mail row with this message,
    // while inserts into Exchange keep working.
    run(QStringLiteral("CREATE TRIGGER refuse_mail BEFORE INSERT ON quillbay_mailer FOR EACH ROW "
                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the mail queue is full'"));
    TQuillmartWebOrder order;
    order.Number = QStringLiteral("W-1001");
    order.Date = QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9));
    order.Data = QStringLiteral("<Order/>");
    order.SendThankYouEmail = true;

    // Success means that the order itself is stored; the refused mails show only in the user log.
    EXPECT_TRUE(dao->insertWebOrder(order));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS v FROM Exchange WHERE Comment='W-1001'")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS v FROM quillbay_mailer")), QStringLiteral("0"));
    const QStringList red = userLog.messages(LogColor::Red);
    // Two templates match but one line is expected: the trouble is reported once for the order,
    // not once for each mail.
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red.first().contains(
        QStringLiteral("insertWeborder: the thank-you mails of order W-1001 could not be queued, so its customer "
                       "gets none; the order itself was imported : ")))
        << red.first().toStdString();
    EXPECT_TRUE(red.first().contains(QStringLiteral("the mail queue is full"))) << red.first().toStdString();
}

// The Ordorite plugin with a command time-out short enough for a test to wait it out.
class QuickOrdoritePlugin : public TQuillSyncDAOPluginOrdorite {
public:
    using TQuillSyncDAOPluginOrdorite::TQuillSyncDAOPluginOrdorite;
    // One second. The plugin hands the value to the server as the session's lock time-outs, as the
    // test below reads back. The inherited constructors let the registry build this class just
    // like its base.
    int getDefaultCommandTimeout() const override { return 1; }
};

// Another session's lock on the order inbox, a table lock or row locks, holds the order import
// up for the plugin's command time-out, not without end; the order stays on the store for the
// next login.
TEST_F(OrdoriteOnMariaDb, AnOrderImportGivesUpOnALockAfterTheCommandTimeout)
{
    connectAndInstall(false);
    // Gives the UPDATE of the second case a row to lock. It has no WHERE, and at InnoDB's default
    // isolation level such a scan also locks the gaps between and after the rows, so a new row has
    // to wait.
    run(QStringLiteral("INSERT INTO Exchange (ProcessorCode, Data, Status, Comment) VALUES ('Quillbay', '', 0, 'A')"));
    DAOPluginRegistry registry;
    registry.add<QuickOrdoritePlugin>(DAOPluginKind::Ordorite);
    // Replaces the facade from SetUp with one that makes its plugins from the local registry.
    // Binding it to the open connection puts the short limits on that session.
    dao = std::make_unique<TQuillSyncDAOBase>(userLog.sink(), log.debugger(), registry);
    dao->reconfigure(connection);
    ASSERT_EQ(dao->pluginKind(), DAOPluginKind::Ordorite);
    // The server keeps two separate limits: lock_wait_timeout for table and metadata locks,
    // innodb_lock_wait_timeout for row locks. Both have to be set, and each case below runs into a
    // different one.
    EXPECT_EQ(value(QStringLiteral("SELECT CONCAT(@@SESSION.lock_wait_timeout, ',', "
                                   "@@SESSION.innodb_lock_wait_timeout) AS v")),
              QStringLiteral("1,1"));

    const struct {
        const char* name;
        // Statements run in order on the other connection. The row-lock case opens a transaction
        // first, because under autocommit its locks would be gone as soon as the UPDATE ended.
        QStringList lock;
        QString release;
    } cases[] = {
        {"a table lock", {QStringLiteral("LOCK TABLES Exchange WRITE")}, QStringLiteral("UNLOCK TABLES")},
        {"row locks", {QStringLiteral("START TRANSACTION"), QStringLiteral("UPDATE Exchange SET Status = 1")},
         QStringLiteral("ROLLBACK")},
    };
    int imported = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the red line of the case before, so that the count of one below speaks for this
        // case alone.
        userLog.lines.clear();
        db::Connection other;
        // The lock needs a session of its own, since a session is not held up by the locks it
        // holds itself.
        other.setConnectionString(connection.connectionString());
        other.open();
        for (const QString& statement : c.lock)
            db::runStatement(other, statement, {});
        TQuillmartWebOrder order;
        // Each case gets its own number, W-1 and then W-2, so the row count at the end finds only
        // its own order.
        order.Number = QStringLiteral("W-%1").arg(++imported);
        order.Date = QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9));
        order.Data = QStringLiteral("<Order/>");

        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(dao->insertWebOrder(order));
        // Leaves ample room above the one-second limit for a slow machine, yet stays far below
        // InnoDB's default wait of 50 seconds, so a limit that was not applied would be noticed.
        EXPECT_LT(waited.elapsed(), 10000);
        const QStringList red = userLog.messages(LogColor::Red);
        ASSERT_EQ(red.size(), 1);
        EXPECT_TRUE(red.first().contains(
            QStringLiteral("insertWeborder: The statement timed out after 1 second waiting for a lock: ")))
            << red.first().toStdString();

        db::runStatement(other, c.release, {});
        // The same order is offered again, as at the next login. The count of exactly one also
        // shows that the attempt that timed out left no row behind.
        EXPECT_TRUE(dao->insertWebOrder(order));
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS v FROM Exchange WHERE Comment = '%1'").arg(order.Number)),
                  QStringLiteral("1"));
    }
    dao.reset();  // before the registry it was made from
}

TEST_F(OrdoriteOnMariaDb, ASyncPropertyTheDatabaseRefusesIsARedLineNamingIt)
{
    connectAndInstall(false);
    // The trigger fires on INSERT only, which is enough here: the property is not in the new
    // database yet and has to be inserted.
    run(QStringLiteral("CREATE TRIGGER refuse_setting BEFORE INSERT ON quillbay_applicationsettings FOR EACH ROW "
                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the settings are read-only'"));
    userLog.lines.clear();

    EXPECT_FALSE(dao->updateSyncProperty(QStringLiteral("Item.Filter"), QStringLiteral("x")));
    const QStringList red = userLog.messages(LogColor::Red);
    ASSERT_EQ(red.size(), 1) << userLog.text().toStdString();
    // The line has to open with the property's name; the server's own message follows it and is
    // checked separately.
    EXPECT_TRUE(red.first().startsWith(
        QStringLiteral("The sync property Item.Filter could not be stored in the POS database: ")))
        << red.first().toStdString();
    EXPECT_TRUE(red.first().contains(QStringLiteral("the settings are read-only"))) << red.first().toStdString();
}

TEST_F(OrdoriteOnMariaDb, UnprocessedQuantitiesCountOpenOrdersOnly)
{
    connectAndInstall(false);
    run(QStringLiteral("INSERT INTO quillbay_kextable (ItemID, UnprocessedQuantity) VALUES (1, 9), (2, 9), (3, 0)"));
    // Orders 10 and 11 are open with Status 0, while 12 has Status 1 and must not count.
    run(QStringLiteral("INSERT INTO Exchange (ID, ProcessorCode, Data, Status, Comment) VALUES "
                       "(10, 'Quillbay', '', 0, 'A'), (11, 'Quillbay', '', 0, 'B'), (12, 'Quillbay', '', 1, 'C')"));
    run(QStringLiteral("INSERT INTO quillmart_weborderdetail (weborderid, itemid, quantity, description, price) VALUES "
                       "(10, 1, 2, 'x', 1), (11, 1, 3, 'x', 1), (12, 1, 7, 'x', 1), (12, 2, 4, 'x', 1)"));
    EXPECT_TRUE(dao->UpdateUnprocessedQuantityCount());
    // Item 1 gets 2 + 3 = 5, without the 7 of order 12. Item 2 appears only in order 12, so its
    // old 9 has to fall to 0 and not merely stay. Item 3 has no order lines and remains 0.
    EXPECT_EQ(value(QStringLiteral("SELECT GROUP_CONCAT(UnprocessedQuantity ORDER BY ItemID) AS v FROM quillbay_kextable")),
              QStringLiteral("5,0,0"));
    EXPECT_EQ(failures(), QStringList());
}

TEST_F(OrdoriteOnMariaDb, LiteralsNamesAndFragmentsRunOnTheServer)
{
    // Each text has to come back exactly as it went in. The lone backslash is the hardest:
    // unescaped, it would swallow the closing quote of the literal. In the fourth text, backslash
    // and n are two characters, not a line break.
    for (const QString& text : {QStringLiteral("a\\'b"), QStringLiteral("it's"), QStringLiteral("\\"),
                                QStringLiteral("50%_\\n"), QStringLiteral("Zo\u00eb \U0001F600")})
        EXPECT_EQ(value(QStringLiteral("SELECT ") + dao->escapeString(text) + QStringLiteral(" AS v")), text);

    connectAndInstall(false);
    EXPECT_TRUE(dao->updateSyncProperty(QStringLiteral("it's\\key"), QStringLiteral("one")));
    // The second write has to replace the first. Had it added a row, GROUP_CONCAT would return two
    // entries.
    EXPECT_TRUE(dao->updateSyncProperty(QStringLiteral("it's\\key"), QStringLiteral("two")));
    EXPECT_EQ(value(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(app, '/', `key`, '=', value)) AS v FROM "
                                   "quillbay_applicationsettings")),
              QStringLiteral("sync/it's\\key=two"));

    // A backtick inside a name has to be doubled when the name is quoted, or it would end the
    // identifier early. The same holds for the column name below.
    const QString odd = QStringLiteral("we`ird");
    EXPECT_TRUE(dao->CreateCacheTable(odd, QString(), QString(), QString()));
    EXPECT_TRUE(dao->addColumn(odd, QStringLiteral("Extra`"), QStringLiteral("int"), true));
    // The column is there already, and asking for it again must still succeed.
    EXPECT_TRUE(dao->addColumn(odd, QStringLiteral("Extra`"), QStringLiteral("int"), true));
    EXPECT_TRUE(dao->fieldIsInTable(QStringLiteral("Extra`"), odd));
    EXPECT_FALSE(dao->fieldIsInTable(QStringLiteral("Missing"), odd));
    EXPECT_TRUE(dao->RenameTable(odd, QStringLiteral("renamed")));
    // Works on the new name at once, without a reload after the rename.
    EXPECT_TRUE(dao->dropColumn(QStringLiteral("renamed"), QStringLiteral("Extra`")));

    // Puts the SQL fragments into one SELECT so that the server has to accept their syntax as well
    // as give the right values. Comparisons come back as 1 when true, which is what c, d and g
    // expect.
    const SqlRows rows = query(QStringLiteral("SELECT ") + dao->isNullSQL(QStringLiteral("NULL"), QStringLiteral("'x'"))
                               + QStringLiteral(" AS a, CONCAT(") + dao->convertToTextSQL(QStringLiteral("12"))
                               + QStringLiteral(", 'z') AS b, ")
                               + dao->convertToDateTimeSQL(QStringLiteral("'2024-03-01 17:05:09'")) + QStringLiteral(" = ")
                               + dao->formatDate(QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9))) + QStringLiteral(" AS c, ")
                               + dao->castToCacheKeySQL(QStringLiteral("42"), CacheKeyColumn{CacheKeyType::Text})
                               + QStringLiteral(" = '42' AS d, ") + dao->columnLengthSQL(QStringLiteral("'Zo\u00eb'"))
                               + QStringLiteral(" AS e, ") + dao->castToCacheKeySQL(QStringLiteral("'7'"), CacheKeyColumn{CacheKeyType::Integer})
                               + QStringLiteral(" + 1 AS f, ") + dao->currentDateTimeSQL() + QStringLiteral(" IS NOT NULL AS g")
                               + dao->limitSQL(1));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.field(0, QStringLiteral("a")).asString(), QStringLiteral("x"));
    EXPECT_EQ(rows.field(0, QStringLiteral("b")).asString(), QStringLiteral("12z"));
    EXPECT_EQ(rows.field(0, QStringLiteral("c")).asInt64(), 1);
    EXPECT_EQ(rows.field(0, QStringLiteral("d")).asInt64(), 1);
    // Length counts characters, not bytes: Zoë is 3 characters but 4 bytes in UTF-8.
    EXPECT_EQ(rows.field(0, QStringLiteral("e")).asInt64(), 3);
    // The text '7' is cast to an integer key, and adding 1 gives 8.
    EXPECT_EQ(rows.field(0, QStringLiteral("f")).asInt64(), 8);
    EXPECT_EQ(rows.field(0, QStringLiteral("g")).asInt64(), 1);
    EXPECT_EQ(dao->databaseType(), QStringLiteral("MYSQL"));
    EXPECT_TRUE(dao->ExecuteDatabaseUninstall());
    EXPECT_EQ(failures(), QStringList());
}

// A private server listening on TCP, with a fresh database and a facade bound to a connection.
class MySqlOverTcp : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        QString error;
        database = server.createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
    }
    // Leaves the plugin kind unchecked, because the tests of this fixture expect different kinds.
    void connect(const QString& connectionString)
    {
        connection.setConnectionString(connectionString);
        connection.open();
        dao.reconfigure(connection);
    }

    // Declared first and so destroyed last: the connection and the facade are gone before the
    // server they talk to.
    test::MariaDbServer server{test::MariaDbServer::Options{true}};
    QString database;
    db::Connection connection;
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao{userLog.sink(), log.debugger()};
};

// The database is named after the test (its first 40 characters), so it holds the word that
// chooses Ordorite.
TEST_F(MySqlOverTcp, OrdoriteServerAndPortForm)
{
    // Uses the numeric address because MySQL client libraries take "localhost" to mean the Unix
    // socket, and the port would then go unused.
    connect(kConnectionPattern.arg(database, QStringLiteral("SERVER=127.0.0.1;PORT=%1").arg(server.tcpPort())));
    ASSERT_EQ(dao.pluginKind(), DAOPluginKind::Ordorite);
    // No picture-details name is given, so that table is not expected in this test.
    EXPECT_TRUE(dao.CreateSyncDatabaseTables(QString(), QString(), false, false));
    dao.reloadTables();
    EXPECT_TRUE(dao.tableExists(QStringLiteral("quillmart_weborder")));
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << userLog.text().toStdString();
    connection.close();
}

// The connection string the README gives for MySQL, with the harness's server in place of its
// placeholders: it must connect, choose a MySQL plugin and install.
TEST_F(MySqlOverTcp, TheReadmeExampleConnectsAndInstalls)
{
    QString connectionString = QStringLiteral(
        "Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=host;PORT=3306;"
        "DATABASE=db;UID=user;PWD=secret\"");
    // Each pattern includes its keyword, so a short placeholder such as "db" or "user" cannot
    // match somewhere else in the string. The password is left empty.
    connectionString.replace(QStringLiteral("SERVER=host"), QStringLiteral("SERVER=127.0.0.1"))
        .replace(QStringLiteral("PORT=3306"), QStringLiteral("PORT=%1").arg(server.tcpPort()))
        .replace(QStringLiteral("DATABASE=db"), QStringLiteral("DATABASE=") + database)
        .replace(QStringLiteral("UID=user"), QStringLiteral("UID=") + test::MariaDbServer::userName())
        .replace(QStringLiteral("PWD=secret"), QStringLiteral("PWD="));
    connect(connectionString);
    // This test's name does not contain "ordorite", so neither does its database, and the plain
    // MySQL plugin has to be chosen.
    ASSERT_EQ(dao.pluginKind(), DAOPluginKind::MYSQL);
    EXPECT_EQ(dao.databaseType(), QStringLiteral("MYSQL"));
    EXPECT_TRUE(dao.CreateSyncDatabaseTables(QString(), QString(), false, false));
    // Leaves out the last name of the list, the picture-details table, because the install call
    // above was given an empty name for it.
    for (const QString& table : kInstalledTables.mid(0, kInstalledTables.size() - 1))
        EXPECT_TRUE(dao.tableExists(table)) << table.toStdString();
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << userLog.text().toStdString();
    connection.close();
}

// Backslashes (a Windows picture path) and quotes written through the plugin's escaping arrive
// unchanged, whether or not the server runs with NO_BACKSLASH_ESCAPES.
TEST(MySqlLiterals, ArriveUnchangedWithAndWithoutBackslashEscapes)
{
    QMX_REQUIRE_MARIADB();
    test::MariaDbServer& server = test::MariaDbServer::shared();
    QString error;
    const QString database = server.createDatabase(&error);
    ASSERT_FALSE(database.isEmpty()) << error.toStdString();
    const QString adminName = QStringLiteral("sql-mode-admin");
    {
        // The inner block ends the life of this handle and of the query before removeDatabase() is
        // called; Qt warns about a connection that is still in use at that point.
        QSqlDatabase admin = server.open(database, adminName);
        ASSERT_TRUE(admin.isOpen()) << admin.lastError().text().toStdString();
        QSqlQuery query(admin);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT @@GLOBAL.sql_mode")) && query.next());
        const QString serverMode = query.value(0).toString();
        // The server's mode is put back however the test ends.
        struct ModeRestorer {
            // Refers to the query above and is declared after it, so the destructor runs while the
            // query and its connection still exist, also when an ASSERT leaves the test early.
            QSqlQuery& query;
            QString mode;
            ~ModeRestorer() { query.exec(QStringLiteral("SET GLOBAL sql_mode = '%1'").arg(mode)); }
        } restore{query, serverMode};

        // The two modes need different escaping. With backslash escapes on, a single backslash
        // before S would vanish, so it has to be doubled. With NO_BACKSLASH_ESCAPES a doubled one
        // would be stored as two.
        const QStringList texts = {QStringLiteral(R"(C:\Shop\Pictures\a.jpg)"),
                                   QStringLiteral(R"(it's "quoted", \' and \\ too)")};
        for (const bool noBackslashEscapes : {false, true}) {
            SCOPED_TRACE(noBackslashEscapes ? "NO_BACKSLASH_ESCAPES" : "backslash escapes");
            const QString mode = noBackslashEscapes ? QStringLiteral("STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES")
                                                    : QStringLiteral("STRICT_TRANS_TABLES");
            // SET GLOBAL affects only sessions opened afterwards, so it has to come before
            // connection.open(), and each pass needs a new connection.
            ASSERT_TRUE(query.exec(QStringLiteral("SET GLOBAL sql_mode = '%1'").arg(mode)))
                << query.lastError().text().toStdString();

            db::Connection connection;
            connection.setConnectionString(kConnectionPattern.arg(
                database, QStringLiteral("SERVER=localhost;SOCKET=") + server.socketPath()));
            connection.open();
            ConnectionSession session(connection);
            test::DebugLogCapture log;
            test::UserLogRecorder userLog;
            TQuillSyncDAOBase dao(userLog.sink(), log.debugger());
            dao.reconfigure(connection);
            ASSERT_EQ(dao.pluginKind(), DAOPluginKind::MYSQL);
            session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS paths (n int, v varchar(200))"), {});
            // The table survives from the first pass, so its rows are cleared before the second.
            session.execute(QStringLiteral("DELETE FROM paths"), {});
            // The index is stored in n so that ORDER BY n returns the texts in the order of the
            // list. Both placeholders are filled in one call, so a percent sign in an escaped text
            // would not be taken for a placeholder.
            for (qsizetype i = 0; i < texts.size(); ++i)
                session.execute(QStringLiteral("INSERT INTO paths (n, v) VALUES (%1, %2)")
                                    .arg(QString::number(i), dao.escapeString(texts.at(i))),
                                {});
            const SqlRows rows = session.open(QStringLiteral("SELECT v FROM paths ORDER BY n"), {});
            ASSERT_EQ(rows.size(), texts.size());
            for (qsizetype i = 0; i < texts.size(); ++i)
                EXPECT_EQ(rows.field(i, QStringLiteral("v")).asString(), texts.at(i));
            connection.close();
        }
    }
    QSqlDatabase::removeDatabase(adminName);
}

// The header facts as the plugin reads them from the order XML; no server needed.
struct HeaderCase {
    // Also becomes the suffix of the test's name, so it has to be unique and made of letters,
    // digits and underscores only.
    const char* name;
    QString xml;
    // Taken from the AddressInfo whose type is "bill" in any case; a SHIP address is ignored, even
    // if it comes first. Of several billing addresses the last one counts. Cut to 100 characters,
    // like the company.
    QString fullName;
    QString company;
    // The source attribute wins when it is present, even if empty. Without it an amazonorderid
    // gives "Amazon", and failing that the domain attribute is used. Cut to 200 characters.
    QString source;
    // Trimmed, so " Post " becomes "Post", and cut to 149 characters. An Order without a Shipping
    // element gives an empty text, whereas text that is not XML or has no Order element gives "?".
    QString shipping;
    QString marketplace;
};

// GoogleTest finds this through the type's namespace and prints the case by name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class OrdoriteHeaderParse : public ::testing::TestWithParam<HeaderCase> {
protected:
    // The plugin is built from the session and the log, so both are declared before it. The table
    // list is set afterwards, which is early enough because the plugin asks about tables only when
    // it parses.
    OrdoriteHeaderParse() : plugin(session, log.debugger(), session.tableExistsTest())
    {
        session.setTables({QStringLiteral("quillmart_weborder")});
    }

    // Looks in the last recorded statement, so at least one must have been recorded. Names match
    // in any case, with or without a leading colon. A missing parameter gives a text that names
    // it, so a failed comparison explains itself.
    QVariant parameter(const QString& name) const
    {
        for (const auto& [key, value] : session.statements().last().parameters.items()) {
            if (key.compare(name, Qt::CaseInsensitive) == 0 || key.compare(QLatin1Char(':') + name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return QStringLiteral("<no parameter %1>").arg(name);
    }

    test::RecordingSession session{QStringLiteral("DATABASE=ordorite")};
    test::DebugLogCapture log;
    TQuillSyncDAOPluginOrdorite plugin;
};

TEST_P(OrdoriteHeaderParse, StoresTheFactsOfTheOrder)
{
    const HeaderCase& c = GetParam();
    TQuillmartWebOrder order;
    order.Number = QStringLiteral("W-77");
    order.ExchangeID = 12;
    order.Data = c.xml;
    // Succeeds for unreadable XML as well: the order still gets a header row, with the fallback
    // texts of its case.
    EXPECT_TRUE(plugin.parseWebOrder(order));
    ASSERT_EQ(session.statements().size(), 1);
    EXPECT_TRUE(session.statements().first().text.startsWith(QStringLiteral("INSERT INTO quillmart_weborder ")));
    EXPECT_EQ(parameter(QStringLiteral("orderid")).toInt(), 12);
    EXPECT_EQ(parameter(QStringLiteral("fullname")).toString(), c.fullName);
    EXPECT_EQ(parameter(QStringLiteral("companyname")).toString(), c.company);
    EXPECT_EQ(parameter(QStringLiteral("domain")).toString(), c.source);
    EXPECT_EQ(parameter(QStringLiteral("shipping")).toString(), c.shipping);
    EXPECT_EQ(parameter(QStringLiteral("reference")).toString(), QStringLiteral("W-77"));
    EXPECT_EQ(parameter(QStringLiteral("marketplaceordernumber")).toString(), c.marketplace);
}

// Each case fixes one rule of the header; the texts after the XML are full name, company, source,
// shipping and marketplace number. In the case of long texts, inputs of 250, 200, 150 and 150
// letters for source, shipping, company and name come out as 200, 149, 100 and 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrdoriteHeaderParse,
    ::testing::Values(
        HeaderCase{"EmptySourceWinsOverAmazon", R"(<Order source="" amazonorderid="A1" domain="d"><Shipping> Post </Shipping></Order>)",
                   "", "", "", "Post", "A1"},
        HeaderCase{"AmazonWithoutSource", R"(<Order amazonorderid="A1" domain="d"/>)", "", "", "Amazon", "", "A1"},
        HeaderCase{"DomainWithoutEither", R"(<Order domain="shop.example"/>)", "", "", "shop.example", "", ""},
        HeaderCase{"UpperCaseBillAddress",
                   R"(<Order><AddressInfo type="SHIP"><Company>Ship Co</Company><Name><Full>Shipped To</Full></Name></AddressInfo>)"
                   R"(<AddressInfo type="BILL"><Company>Bill Co</Company><Name><Full>Billed To</Full></Name></AddressInfo></Order>)",
                   "Billed To", "Bill Co", "", "", ""},
        HeaderCase{"TheLaterBillAddressWins",
                   R"(<Order><AddressInfo type="bill"><Company>No Name Co</Company></AddressInfo>)"
                   R"(<AddressInfo type="Bill"><Company>Named Co</Company><Name><Full>First</Full></Name></AddressInfo>)"
                   R"(<AddressInfo type="BILL"><Company>Late Co</Company><Name><Full>Late</Full></Name></AddressInfo></Order>)",
                   "Late", "Late Co", "", "", ""},
        HeaderCase{"LongTextsAreCutToTheirColumns",
                   QStringLiteral("<Order source=\"%1\"><Shipping>%2</Shipping><AddressInfo type=\"BILL\"><Company>%3</Company>"
                                  "<Name><Full>%4</Full></Name></AddressInfo></Order>")
                       .arg(QString(250, QLatin1Char('d')), QString(200, QLatin1Char('s')), QString(150, QLatin1Char('c')),
                            QString(150, QLatin1Char('n'))),
                   QString(100, QLatin1Char('n')), QString(100, QLatin1Char('c')), QString(200, QLatin1Char('d')),
                   QString(149, QLatin1Char('s')), ""},
        HeaderCase{"NotXml", "this is not xml", "", "", "", "?", ""},
        HeaderCase{"NoOrderElement", "<Invoice source=\"x\"/>", "", "", "", "?", ""}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(OrdoriteHeader, WithoutTheHeaderTableNothingIsWrittenAndARefusedHeaderRaises)
{
    test::RecordingSession session(QStringLiteral("DATABASE=ordorite"));
    test::DebugLogCapture log;
    TQuillSyncDAOPluginOrdorite plugin(session, log.debugger(), session.tableExistsTest());
    TQuillmartWebOrder order;
    order.Data = QStringLiteral("<Order source=\"x\"/>");
    // A missing table is answered with false and no SQL at all, not with an error.
    EXPECT_FALSE(plugin.parseWebOrder(order));
    EXPECT_TRUE(session.statements().isEmpty());

    // Added in capitals and after the plugin was built: the lookup has to ignore case and be made
    // at the time of the call, or the INSERT would not be reached.
    session.addTable(QStringLiteral("QUILLMART_WEBORDER"));
    session.failOn(QStringLiteral("INSERT"), QStringLiteral("Duplicate entry '0' for key 'PRIMARY'"));
    // A refused INSERT must reach the caller as an exception; returning false would look the same
    // as a missing header table.
    EXPECT_THROW(plugin.parseWebOrder(order), db::EDatabaseError);
}

}  // namespace
}  // namespace qmx
